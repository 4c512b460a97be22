/*
 * Drives the album, cover and confirm steps of a disc lookup as shown widgets, with simulated
 * keys, clicks and accessibility calls, and checks what they write to the models and how they lay
 * out. A test starts from a harness with its own local HTTP server, loads a twelve-track disc that
 * the server doesn't know, and puts a LookupModel or a step over that model. Later answers are set
 * on the server before the action that requests them, and the test then waits on a status or a
 * candidate count, since replies arrive through the event loop. Key handling, palette and font
 * belong to the application, so a test that changes the palette puts it back.
 */
#include "app/AppTestSupport.h"
#include "support/DesktopFont.h"
#include "views/disc/AlbumStep.h"
#include "views/disc/CandidateRow.h"
#include "views/disc/CoverStep.h"
#include "views/disc/CoverTile.h"
#include "views/disc/LookupConfirmStep.h"
#include "views/kit/focus/ButtonKeys.h"
#include "views/kit/look/Colors.h"
#include "views/kit/text/ElidedLabel.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>

#include <memory>

using namespace apptest;
using Answer = HttpTestServer::Answer;

namespace {

// Builds a release whose values all follow from n, so a test can name the expected one by number:
// candidate(2) is "Release 2" with the id mbid(2) + "#1".
ReleaseCandidate candidate(int n)
{
    ReleaseCandidate c;
    // The candidate's id is the release's ID with a suffix, so the two differ. Selections are
    // compared with id, not with releaseID.
    c.id = mbid(n) + QStringLiteral("#1");
    c.releaseID = mbid(n);
    c.title = QStringLiteral("Release %1").arg(n);
    c.artist = QStringLiteral("Artist");
    // An exact match by default; tests that need another kind overwrite it.
    c.match = ReleaseCandidate::Match::exact;
    // Twelve tracks, as many as the disc that loadedModel() loads.
    c.trackCount = 12;
    for (int i = 1; i <= 12; ++i)
        c.tracks.append(TrackInfo{i, QStringLiteral("Song %1").arg(i), QString()});
    return c;
}

// Gives a model whose disc is loaded and whose automatic metadata lookup has already ended in
// notFound. A test can then change the server's answers without that first request still being on
// its way.
AppModel &loadedModel(Harness &harness)
{
    // The destination and the 404 are set before the model is made and the disc applied, because
    // applying the disc is what starts the request waited for below.
    harness.setDestination(harness.libraryPath());
    harness.server.setAnswer(kDiscPath, Answer::withStatus(404));
    AppModel &model = harness.make();
    model.applyLoadedDisc(discWithTracks(12));
    // QVERIFY leaves its function with a plain return, which doesn't compile in a function that
    // returns a reference. The lambda gives it a void function to leave; a failure is still
    // recorded, and the model is returned either way.
    [&] { QVERIFY(waitFor([&] { return model.metadataStatus() == MetadataStatus::notFound; })); }();
    return model;
}

// Finds a descendant by what a user sees or hears: its accessible name or its text. The first
// match in findChildren order wins. For a line edit text() is the content, so a field holding the
// very word searched for matches as well.
template <typename T>
T *named(const QWidget &root, const QString &name)
{
    for (T *widget : root.findChildren<T *>()) {
        if (widget->accessibleName() == name || widget->text() == name)
            return widget;
    }
    // Callers check for null or use the result at once, so a renamed button or field shows up here
    // first.
    return nullptr;
}

// An album step shown over a lookup that offers `candidates`, on a disc that wasn't found.
struct AlbumStepScreen {
    // The initialisers run in the order the members are declared: the harness, then the model
    // loaded from it, then the lookup, which reads the model's disc. The lookup is handed to the
    // model before the step is built on it.
    explicit AlbumStepScreen(const QList<ReleaseCandidate> &candidates)
        : model(loadedModel(harness)), lookup(new LookupModel(*model.disc(), &model, true, candidates))
    {
        model.setLookup(lookup);
        step = std::make_unique<AlbumStep>(*lookup);
        // A fixed size keeps the geometry checks comparable from run to run; the other steps are
        // given the same one.
        step->resize(780, 520);
        step->show();
    }
    // The body runs before any member is destroyed, so the model lets go of the lookup while the
    // step and the harness still exist.
    ~AlbumStepScreen() { model.setLookup(nullptr); }

    // The order of these members matters. The model is a reference obtained from the harness, so
    // the harness comes first; destruction goes backwards, so the step is gone before the harness.
    Harness harness;
    AppModel &model;
    LookupModel *lookup;
    std::unique_ptr<AlbumStep> step;
};

} // namespace

// Qt Test calls initTestCase() once, then the other slots in the order they are declared. A slot
// with a partner ending in _data runs once for each row the partner adds, with its values read by
// QFETCH.
class TestLookupStepWidgets : public QObject {
    Q_OBJECT

private slots:
    // Return presses a focused button as it does in the program.
    void initTestCase() { installButtonKeys(); }

    // The list writes the selection; Return searches by the typed text; "Try Again" looks the
    // disc up again, whatever the field holds.
    void albumStep()
    {
        AlbumStepScreen screen({candidate(1), candidate(2)});
        HttpTestServer &server = screen.harness.server;
        LookupModel *lookup = screen.lookup;
        AlbumStep &step = *screen.step;

        auto *list = step.findChild<QListWidget *>();
        QCOMPARE(list->count(), 2);
        QCOMPARE(step.status(), AlbumStep::Status::candidates);
        // Item rectangles are in the viewport's coordinates and the viewport receives the mouse
        // events, so the click goes there and not to the list. Item 1 is the second row, hence
        // candidate(2) below.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
        QCOMPARE(lookup->selectedID(), std::optional<QString>(candidate(2).id));

        auto *field = step.findChild<QLineEdit *>();
        // Emptied first, so that the query is exactly what is typed next.
        field->clear();
        QTest::keyClicks(field, QStringLiteral("Blue Train"));
        QCOMPARE(lookup->query(), QStringLiteral("Blue Train"));
        // A server error leads to the error status, the state in which "Try Again" is looked for
        // below.
        server.setAnswer(kSearchPath, Answer::withStatus(500));
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(waitFor([&] { return step.status() == AlbumStep::Status::error; }));
        // One request after ten typed characters and one Return: typing alone sends nothing.
        QCOMPARE(server.requests(kSearchPath).size(), 1);

        // A release the first list didn't have, so the single row at the end can only come from
        // the new disc lookup.
        FakeRelease found;
        found.number = 7;
        found.title = QStringLiteral("Found by disc");
        server.setAnswer(kDiscPath, Answer::json(discAnswer({found})));
        // Loading the disc has already asked this path, so the check below is for one request more
        // than now, not for a fixed number.
        const qsizetype discRequests = server.requests(kDiscPath).size();
        auto *tryAgain = named<QPushButton>(step, QStringLiteral("Try Again"));
        QVERIFY(tryAgain && tryAgain->isVisible());
        tryAgain->click();
        QVERIFY(waitFor([&] { return step.status() == AlbumStep::Status::candidates; }));
        // One more disc request and still a single search request, although the field holds "Blue
        // Train": the retry went by the disc and not by the text.
        QCOMPARE(server.requests(kDiscPath).size(), discRequests + 1);
        QCOMPARE(server.requests(kSearchPath).size(), 1);
        QCOMPARE(list->count(), 1);
    }

    // A search that finds a release the disc's ID matched keeps its "Exact Match" badge, and
    // clearing the search brings back the disc's own matches.
    void searchKeepsTheDiscMatch()
    {
        AlbumStepScreen screen({candidate(1)});
        HttpTestServer &server = screen.harness.server;
        LookupModel *lookup = screen.lookup;
        auto *field = screen.step->findChild<QLineEdit *>();
        auto *list = screen.step->findChild<QListWidget *>();
        // The badge's text is its accessible name.
        const auto badge = [&](int row) {
            // The labels a badge can carry. The lambda returns the one found in the row, or an
            // empty string when the row has none, as a plain search result does.
            const QStringList badges{QStringLiteral("Exact Match"), QStringLiteral("Similar"),
                                     QStringLiteral("Unverified")};
            for (QWidget *widget : list->itemWidget(list->item(row))->findChildren<QWidget *>()) {
                if (badges.contains(widget->accessibleName()))
                    return widget->accessibleName();
            }
            return QString();
        };
        QCOMPARE(badge(0), QStringLiteral("Exact Match"));

        // The answer puts release 2 before release 1. The exact match thus moves from row 0 to row
        // 1, and the badge has to follow the release, not the row.
        FakeRelease same;
        same.number = 1;
        FakeRelease other;
        other.number = 2;
        server.setAnswer(kSearchPath, Answer::json(searchAnswer({other, same})));
        field->clear();
        QTest::keyClicks(field, QStringLiteral("Album"));
        QTest::keyClick(field, Qt::Key_Return);
        // The count is part of the condition because isSearching() is also false before a search
        // starts. The list goes from one candidate to two, so an early look at the old list can't
        // end the wait.
        QVERIFY(waitFor([&] { return !lookup->isSearching() && lookup->candidates().size() == 2; }));
        // Release 2 is known from the search alone, so it has the match kind search and no badge;
        // release 1 keeps exact.
        QVERIFY(lookup->candidates()[0].match == ReleaseCandidate::Match::search);
        QVERIFY(lookup->candidates()[1].match == ReleaseCandidate::Match::exact);
        QCOMPARE(badge(0), QString());
        QCOMPARE(badge(1), QStringLiteral("Exact Match"));

        // The disc path has answered 404 until now. It has to know release 1 before the search is
        // cleared, because clearing asks the disc path again.
        FakeRelease found;
        found.number = 1;
        server.setAnswer(kDiscPath, Answer::json(discAnswer({found})));
        const qsizetype discRequests = server.requests(kDiscPath).size();
        // QLineEdit gives its built-in clear action this internal object name. The action is found
        // by it and triggered directly, so no position of the small button inside the field has to
        // be worked out.
        auto *clear = field->findChild<QAction *>(QStringLiteral("_q_qlineeditclearaction"));
        QVERIFY(clear);
        QCOMPARE(clear->text(), QStringLiteral("Clear Search"));
        clear->trigger();
        QCOMPARE(lookup->query(), QString());
        // Again the count tells the new list from the old: two search results give way to the one
        // disc match.
        QVERIFY(waitFor([&] { return !lookup->isSearching() && lookup->candidates().size() == 1; }));
        QCOMPARE(server.requests(kDiscPath).size(), discRequests + 1);
        QCOMPARE(badge(0), QStringLiteral("Exact Match"));
    }

    // The rows take the keyboard's focus: the arrows choose a row, and Space or Return leave the
    // chosen row chosen (Return then goes on to the sheet's default button).
    void candidateRowsAnswerTheKeyboard_data()
    {
        QTest::addColumn<int>("key");
        // The column is an int, so the key is cast here and turned back into a Qt::Key where it is
        // sent.
        QTest::newRow("space") << int(Qt::Key_Space);
        QTest::newRow("return") << int(Qt::Key_Return);
    }
    void candidateRowsAnswerTheKeyboard()
    {
        QFETCH(int, key);
        AlbumStepScreen screen({candidate(1), candidate(2), candidate(3)});
        auto *list = screen.step->findChild<QListWidget *>();
        QVERIFY(QTest::qWaitForWindowExposed(screen.step.get()));
        QVERIFY(list->focusPolicy() & Qt::TabFocus);
        list->setFocus();
        // The step opens with the first candidate selected, which is where the arrows start.
        QCOMPARE(screen.lookup->selectedID(), std::optional<QString>(candidate(1).id));
        // Down twice goes from 1 to 3, and Up goes back to 2.
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(screen.lookup->selectedID(), std::optional<QString>(candidate(3).id));
        QTest::keyClick(list, Qt::Key_Up);
        QCOMPARE(screen.lookup->selectedID(), std::optional<QString>(candidate(2).id));
        // Pressed on the middle of three rows, where a step up, a step down or a jump to either
        // end would all change the selected ID.
        QTest::keyClick(list, Qt::Key(key));
        QCOMPARE(screen.lookup->selectedID(), std::optional<QString>(candidate(2).id));
    }

    // Down in the search field goes on to the releases, at the one chosen; Down again walks them.
    void downFromTheSearchReachesTheReleases()
    {
        AlbumStepScreen screen({candidate(1), candidate(2), candidate(3)});
        // hasFocus() is true only in the active window, so showing the step isn't enough here; it
        // has to be activated and waited for.
        screen.step->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(screen.step.get()));
        auto *field = screen.step->findChild<QLineEdit *>();
        auto *list = screen.step->findChild<QListWidget *>();
        field->setFocus();
        QVERIFY(field->hasFocus());
        QCOMPARE(screen.step->status(), AlbumStep::Status::candidates);
        // While the field has the keyboard, no release reads as focused.
        QAccessibleInterface *releases = QAccessible::queryAccessibleInterface(list);
        // One accessible child for each row is what lets child(row) below stand for that row.
        QVERIFY(releases && releases->childCount() == list->count());
        // Counts the rows that report themselves as focused to assistive tools. The state is a
        // single bit, so each row adds 0 or 1.
        const auto focusedRows = [&] {
            int focused = 0;
            for (int row = 0; row < list->count(); ++row)
                focused += releases->child(row)->state().focused;
            return focused;
        };
        QCOMPARE(focusedRows(), 0);
        // The first Down moves the focus and leaves the selection on candidate 1; the second, sent
        // to the list, moves the selection to 2.
        QTest::keyClick(field, Qt::Key_Down);
        QVERIFY(list->hasFocus());
        QCOMPARE(screen.lookup->selectedID(), std::optional<QString>(candidate(1).id));
        QCOMPARE(focusedRows(), 1);
        QVERIFY(releases->child(0)->state().focused);
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(screen.lookup->selectedID(), std::optional<QString>(candidate(2).id));
    }

    // The selected row reads on the selection's colour (its badge too); the others keep the
    // secondary colour for the artist. Colours are checked in the role the labels draw with.
    void candidateRowsFollowTheSelection()
    {
        AlbumStepScreen screen({candidate(1), candidate(2)});
        auto *list = screen.step->findChild<QListWidget *>();
        // The cast gives null when an item has no CandidateRow as its widget, which is checked
        // before the rows are used.
        const auto row = [&](int i) { return qobject_cast<CandidateRow *>(list->itemWidget(list->item(i))); };
        const auto drawn = [](const QWidget *label) { return label->palette().color(label->foregroundRole()); };
        QVERIFY(row(0) && row(1));
        QVERIFY(row(0)->isSelected());
        QVERIFY(!row(1)->isSelected());
        // Taken from the list's own palette, so the test holds under whatever colours the desktop
        // sets.
        const QColor selectedText = list->palette().color(QPalette::HighlightedText);
        QCOMPARE(drawn(row(0)->findChild<QWidget *>(QStringLiteral("title"))), selectedText);
        QCOMPARE(drawn(row(1)->findChild<QWidget *>(QStringLiteral("artist"))),
                 Colors::hierarchical(Colors::Level::Secondary));

        // The same checks with the rows swapped: row 0 has to go back to the secondary colour, not
        // just row 1 take the selection's.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
        QVERIFY(!row(0)->isSelected());
        QVERIFY(row(1)->isSelected());
        QCOMPARE(drawn(row(0)->findChild<QWidget *>(QStringLiteral("artist"))),
                 Colors::hierarchical(Colors::Level::Secondary));
        QCOMPARE(drawn(row(1)->findChild<QWidget *>(QStringLiteral("title"))), selectedText);
    }

    // A release's detail line (year, country, tracks) is the faintest text of its row and still
    // reads as body text on the list, in light and dark schemes.
    void candidateDetailsRead_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void candidateDetailsRead()
    {
        QFETCH(bool, dark);
        // Kept as a copy, because the palette belongs to the whole application and would otherwise
        // carry over into the tests after this one.
        const QPalette before = QApplication::palette();
        QPalette scheme = before;
        // The "light" row leaves the application's palette as it is; only "dark" replaces the
        // window, base and text colours.
        if (dark) {
            scheme.setColor(QPalette::Window, QColor(0x2a, 0x2e, 0x32));
            scheme.setColor(QPalette::Base, QColor(0x1b, 0x1e, 0x20));
            scheme.setColor(QPalette::WindowText, QColor(0xfc, 0xfc, 0xfc));
            scheme.setColor(QPalette::Text, QColor(0xfc, 0xfc, 0xfc));
        }
        QApplication::setPalette(scheme);
        // A failed QVERIFY returns early, and the guard restores the palette on that path too. It
        // is declared before the screen, so it runs once the screen is gone.
        const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
        AlbumStepScreen screen({candidate(1), candidate(2)});
        auto *list = screen.step->findChild<QListWidget *>();
        auto *row = qobject_cast<CandidateRow *>(list->itemWidget(list->item(1)));
        // The second row is used because the first one is selected on opening and draws in the
        // selection's colour instead.
        QVERIFY(row && !row->isSelected());
        const QWidget *details = row->findChild<QWidget *>(QStringLiteral("details"));
        QVERIFY(details);
        const QColor drawn = details->palette().color(details->foregroundRole());
        // The contrast is measured against the list's base colour, the background of a row that
        // isn't selected.
        const QColor base = list->viewport()->palette().color(QPalette::Base);
        const qreal ratio = Colors::contrastRatio(drawn, base);
        // On failure the message gives both colours and the ratio. The text colour is printed with
        // its alpha, so a translucent colour can be told from a solid one.
        QVERIFY2(
            ratio >= Colors::kTextContrast,
            qPrintable(
                QStringLiteral("%1 on %2: %3:1").arg(drawn.name(QColor::HexArgb), base.name()).arg(ratio, 0, 'f', 2)));
    }

    // A release without an artist shows its title and details, with no empty line between; the
    // rows of the list stand apart.
    void candidateWithoutArtistLeavesNoGap()
    {
        ReleaseCandidate bare = candidate(1);
        bare.artist.clear();
        AlbumStepScreen screen({bare, candidate(2)});
        auto *list = screen.step->findChild<QListWidget *>();
        auto *first = qobject_cast<CandidateRow *>(list->itemWidget(list->item(0)));
        auto *second = qobject_cast<CandidateRow *>(list->itemWidget(list->item(1)));
        // isVisibleTo(first) asks whether the label is hidden within its row, whatever the state
        // of the window. The second row, which has an artist, shows that the label isn't simply
        // hidden everywhere.
        QVERIFY(!first->findChild<QWidget *>(QStringLiteral("artist"))->isVisibleTo(first));
        QVERIFY(second->findChild<QWidget *>(QStringLiteral("artist"))->isVisibleTo(second));
        const QRect a = list->visualItemRect(list->item(0));
        const QRect b = list->visualItemRect(list->item(1));
        // QRect::bottom() is the last row of pixels inside the rectangle, hence the extra 1. With
        // one item covering 0 to 49 and the next starting at 54, the gap is 54 - 49 - 1 = 4, the
        // least that passes.
        QVERIFY2(b.top() - a.bottom() - 1 >= 4, qPrintable(QString::number(b.top() - a.bottom() - 1)));
    }

    // With nothing listed, the status panels take the whole page, centred under the header.
    void panelsWithoutCandidatesAreCentred()
    {
        AlbumStepScreen screen({});
        AlbumStep &step = *screen.step;
        // The disc path still answers 404 from loadedModel(), so once the searching is over the
        // status has to be noMatches.
        QVERIFY(waitFor([&] { return step.status() != AlbumStep::Status::searching; }));
        QCOMPARE(step.status(), AlbumStep::Status::noMatches);
        // Lets the pending layout work finish, so that the panel has its final place when it is
        // measured.
        QApplication::processEvents();
        QWidget *panel = nullptr;
        for (QWidget *widget : step.findChildren<QWidget *>()) {
            // Only a panel visible within the step counts, as others may exist hidden. The class
            // is matched by its name through the meta-object, so its header isn't needed here.
            if (widget->isVisibleTo(&step) && widget->inherits("ripwell::EmptyStateWidget"))
                panel = widget;
        }
        QVERIFY(panel);
        // The panel's centre is mapped into the step's coordinates. At a width of 780 the middle
        // is 390, and 388 to 392 pass, which leaves room for rounding.
        const int centre = panel->mapTo(&step, panel->rect().center()).x();
        QVERIFY2(qAbs(centre - step.width() / 2) <= 2, qPrintable(QString::number(centre)));
    }

    // A long search typed into the field reads from its start once the focus leaves it.
    void searchShowsItsStartOnceLeft()
    {
        AlbumStepScreen screen({candidate(1), candidate(2)});
        QVERIFY(QTest::qWaitForWindowExposed(screen.step.get()));
        auto *query = named<QLineEdit>(*screen.step, QStringLiteral("Search by album or artist"));
        QVERIFY(query);
        query->setFocus(Qt::TabFocusReason);
        const QString search = QStringLiteral("Songs for a Long Winter Under the Northern Lights, Deluxe Edition");
        QTest::keyClicks(query, search);
        // Typing leaves the cursor behind the last character, so the field is scrolled to its end.
        // This is the state that leaving the field has to undo.
        QCOMPARE(query->cursorPosition(), int(search.size()));
        // Any widget that takes the focus would do; the list is the one at hand in the same step.
        screen.step->findChild<QListWidget *>()->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        QVERIFY(!query->hasFocus());
        QCOMPARE(query->cursorPosition(), 0);
        // Only the cursor moves when the field is left; the text stays complete.
        QCOMPARE(query->text(), search);
    }

    // A release title too long for the list ends in "…" inside the list, its badge beside it,
    // on a plain row and on the selected one: whether the list was made before the step showed,
    // or came while it showed (after "Try Again", or found by a search).
    void longReleaseTitleShortensAndKeepsItsBadge_data()
    {
        QTest::addColumn<QString>("arrival");
        QTest::newRow("listed as the step opens") << QStringLiteral("opens");
        QTest::newRow("after Try Again") << QStringLiteral("try again");
        QTest::newRow("found by a search") << QStringLiteral("search");
    }
    void longReleaseTitleShortensAndKeepsItsBadge()
    {
        QFETCH(QString, arrival);
        const QString longTitle = QStringLiteral("A Release Title Much Too Long For The List Of Releases, Which Goes "
                                                 "On And On Past The Edge Of The Pane \u2014 \u5317\u306e\u7a7a "
                                                 "\u00b7 \u0623\u063a\u0627\u0646\u064a");
        // Two rows with the same long title and the same similar match but different IDs, so that
        // one can be selected while the other stays plain.
        ReleaseCandidate longOne = candidate(1);
        longOne.title = longTitle;
        longOne.match = ReleaseCandidate::Match::similar;
        ReleaseCandidate selected = longOne;
        selected.id = mbid(2) + QStringLiteral("#1");
        selected.releaseID = mbid(2);
        const bool opens = arrival == QLatin1String("opens");
        // For the other two arrivals the step starts with nothing listed, and the releases come in
        // while it is on screen.
        AlbumStepScreen screen(opens ? QList<ReleaseCandidate>{longOne, selected} : QList<ReleaseCandidate>{});
        QVERIFY(QTest::qWaitForWindowExposed(screen.step.get()));
        AlbumStep &step = *screen.step;
        LookupModel &lookup = *screen.lookup;
        HttpTestServer &server = screen.harness.server;
        // An empty start has to settle first. The answers set below are then used by the request
        // made below, and the wait for candidates can't end on an earlier state.
        QVERIFY(waitFor([&] { return step.status() != AlbumStep::Status::searching; }));
        if (!opens) {
            FakeRelease first;
            first.number = 1;
            first.title = longTitle;
            FakeRelease second = first;
            second.number = 2;
            if (arrival == QLatin1String("try again")) {
                // The model is called directly here, not the button; the button's own effect is
                // checked in albumStep().
                server.setAnswer(kDiscPath, Answer::json(discAnswer({first, second})));
                lookup.lookUp();
            } else {
                server.setAnswer(kSearchPath, Answer::json(searchAnswer({first, second})));
                lookup.setQuery(QStringLiteral("long title"));
                lookup.search();
            }
            QVERIFY(waitFor([&] { return step.status() == AlbumStep::Status::candidates; }));
        }
        auto *list = step.findChild<QListWidget *>();
        QCOMPARE(list->count(), 2);
        // The ID is read from the item, because releases that came from the server get theirs from
        // the lookup and not from this test. Selecting item 1 leaves item 0 as the plain row.
        lookup.setSelectedID(list->item(1)->data(Qt::UserRole).toString());
        QCoreApplication::processEvents();
        const QRect viewport = list->viewport()->rect();
        for (int i = 0; i < 2; ++i) {
            auto *row = qobject_cast<CandidateRow *>(list->itemWidget(list->item(i)));
            QVERIFY(row);
            // Row and badge are both mapped into the viewport's coordinates, so they can be
            // compared with the area that is really visible.
            const QRect rowShown(row->mapTo(list->viewport(), QPoint(0, 0)), row->size());
            QVERIFY2(rowShown.right() <= viewport.right(),
                     qPrintable(QStringLiteral("row to %1, list %2 wide").arg(rowShown.right()).arg(viewport.width())));
            // The title has to be shortened by its label, not cut off by the list's edge: the row
            // fits the viewport and the displayed text ends in the ellipsis character.
            auto *title = row->findChild<ElidedLabel *>(QStringLiteral("title"));
            QVERIFY(title->isElided());
            QVERIFY(title->displayedText().endsWith(QChar(0x2026)));
            const QWidget *badge = row->findChild<QWidget *>(QStringLiteral("badge"));
            // Results of a text search carry no badge, while a disc lookup and the listed
            // candidates do. For a search the test ends with the title.
            QCOMPARE(bool(badge), arrival != QLatin1String("search"));
            if (!badge)
                continue;
            const QRect shown(badge->mapTo(list->viewport(), QPoint(0, 0)), badge->size());
            QVERIFY2(viewport.contains(shown),
                     qPrintable(QStringLiteral("badge at %1–%2, list %3 wide")
                                    .arg(shown.left())
                                    .arg(shown.right())
                                    .arg(viewport.width())));
            // The title must end before the badge begins. geometry() is relative to the parent, so
            // this comparison takes the two to share one.
            QVERIFY(title->geometry().right() < badge->geometry().left());
        }
    }

    // A track title takes one line when it fits the pane, two at most when it doesn't, the second
    // then ending in "…" with the whole title as its tooltip and name.
    void trackTitlesTakeTheLinesTheyNeed()
    {
        ReleaseCandidate chosen = candidate(1);
        const QString fits = QStringLiteral("You Need Me, I Don't Need You");
        const QString tooLong = QStringLiteral("A Title Much Too Long For The Track Pane, Which Goes On And On "
                                               "Past Its Second Line Until Somebody Finally Stops It");
        // The only candidate is the selected one, so its tracks are those the pane lists.
        chosen.tracks[0].title = fits;
        chosen.tracks[1].title = tooLong;
        AlbumStepScreen screen({chosen});
        AlbumStep &step = *screen.step;
        QVERIFY(QTest::qWaitForWindowExposed(&step));
        QCoreApplication::processEvents();

        // Looks labels up by their whole text, since text() of a shortened label no longer equals
        // the title.
        const auto title = [&](const QString &text) {
            for (LinesLabel *label : step.findChildren<LinesLabel *>()) {
                if (label->wholeText() == text)
                    return label;
            }
            // The cast gives both returns the same type; a bare nullptr would make the lambda's
            // return type ambiguous.
            return static_cast<LinesLabel *>(nullptr);
        };
        const QFontMetrics metrics(step.font());
        const int line = metrics.lineSpacing();
        QVERIFY(title(fits) && title(tooLong));
        // The limits are in line heights, not pixels, so they hold for any font. With a line
        // spacing of 16, the short title has to stay under 32 and the long one has to be between
        // 17 and 32.
        QVERIFY2(title(fits)->height() < 2 * line, qPrintable(QString::number(title(fits)->height())));
        QVERIFY(!title(fits)->isElided());
        QVERIFY2(title(tooLong)->height() > line && title(tooLong)->height() <= 2 * line,
                 qPrintable(QString::number(title(tooLong)->height())));
        QVERIFY(title(tooLong)->isElided());
        QVERIFY2(title(tooLong)->text().endsWith(QChar(0x2026)), qPrintable(title(tooLong)->text()));
        QCOMPARE(title(tooLong)->accessibleName(), tooLong);
    }

    // "No Cover" empties every choice; the "Current Cover" tile chooses the bytes held.
    void coverStep()
    {
        Harness harness;
        AppModel &model = loadedModel(harness);
        // The held bytes are what the "Current Cover" tile stands for, so they are set before the
        // lookup and the step are made.
        model.setCoverData(pngImage());
        auto *lookup = new LookupModel(*model.disc(), &model, true, QList<ReleaseCandidate>{candidate(1)});
        model.setLookup(lookup);
        const CoverOption listed{harness.server.url("/img/1-250.png"), harness.server.url("/img/1.png"),
                                 QStringLiteral("This Release")};
        CoverStep step(*lookup);
        step.resize(780, 520);
        step.show();
        QCOMPARE(step.overlay(), CoverStep::Overlay::none);
        auto *current = step.findChild<CoverTile *>(QStringLiteral("currentCover"));
        QVERIFY(current && current->isSelected());

        // Choosing a listed cover first takes the selection off the current tile, so the click
        // after it has something to change.
        lookup->setSelectedCover(listed);
        QVERIFY(!current->isSelected());
        current->click();
        // No listed cover selected, while the model still holds its bytes, is how the current
        // cover reads as chosen.
        QCOMPARE(lookup->selectedCover(), std::nullopt);
        QVERIFY(current->isSelected());

        named<QPushButton>(step, QStringLiteral("No Cover"))->click();
        // With "No Cover" the custom and the current cover are both gone as well, which leaves
        // nothing to choose and brings up the noCovers overlay.
        QCOMPARE(lookup->customCover(), std::nullopt);
        QCOMPARE(lookup->currentCoverInList(), std::nullopt);
        QCOMPARE(step.overlay(), CoverStep::Overlay::noCovers);
        // The lookup is taken off the model while the step and the harness are still alive; both
        // are locals that go at the end of the test.
        model.setLookup(nullptr);
    }

    // The keyboard and an assistive tool's actions choose a cover tile as a click does, and choosing
    // the tile already chosen leaves it chosen.
    void coverTilesAnswerEveryWayOfChoosing_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("space") << QStringLiteral("space");
        QTest::newRow("return") << QStringLiteral("return");
        QTest::newRow("accessibility toggle") << QStringLiteral("toggle");
        QTest::newRow("accessibility press") << QStringLiteral("press");
    }
    void coverTilesAnswerEveryWayOfChoosing()
    {
        QFETCH(QString, way);
        Harness harness;
        AppModel &model = loadedModel(harness);
        model.setCoverData(pngImage());
        auto *lookup = new LookupModel(*model.disc(), &model, true, QList<ReleaseCandidate>{candidate(1)});
        model.setLookup(lookup);
        const CoverOption listed{harness.server.url("/img/1-250.png"), harness.server.url("/img/1.png"),
                                 QStringLiteral("This Release")};
        CoverStep step(*lookup);
        step.resize(780, 520);
        step.show();
        QVERIFY(QTest::qWaitForWindowExposed(&step));
        auto *current = step.findChild<CoverTile *>(QStringLiteral("currentCover"));
        QVERIFY(current);
        QVERIFY(current->focusPolicy() & Qt::TabFocus);
        QVERIFY(current->focusPolicy() & Qt::ClickFocus);

        // Chooses the tile in the way the data row names. Keys need the tile focused first; the
        // other two go through the accessibility interface, as a screen reader does, and need no
        // focus.
        const auto choose = [&] {
            if (way == QLatin1String("space") || way == QLatin1String("return")) {
                current->setFocus();
                QTest::keyClick(current, way == QLatin1String("space") ? Qt::Key_Space : Qt::Key_Return);
                return;
            }
            QAccessibleInterface *tile = QAccessible::queryAccessibleInterface(current);
            QVERIFY(tile && tile->actionInterface());
            tile->actionInterface()->doAction(way == QLatin1String("toggle")
                                                  ? QAccessibleActionInterface::toggleAction()
                                                  : QAccessibleActionInterface::pressAction());
        };
        lookup->setSelectedCover(listed);
        QVERIFY(!current->isSelected());
        choose();
        // Retried and not compared once, because the press action takes effect later than the
        // call.
        QTRY_COMPARE(lookup->selectedCover(), std::nullopt);
        QVERIFY(current->isSelected());
        QVERIFY(QAccessible::queryAccessibleInterface(current)->state().checked);

        // A press action clicks once its animation has run.
        QSignalSpy clicked(current, &QAbstractButton::clicked);
        // Which signal arrives depends on the way of choosing, so both are watched and either one
        // counts.
        QSignalSpy toggled(current, &QAbstractButton::toggled);
        choose();
        // Without this wait the checks below could run before the second choice took effect, and
        // would then pass on the old state.
        QTRY_VERIFY(clicked.size() + toggled.size() > 0);
        QCOMPARE(lookup->selectedCover(), std::nullopt);
        QVERIFY(current->isSelected());
        model.setLookup(nullptr);
    }

    // Typing writes the album at once; the notice and the preview follow.
    void confirmStep()
    {
        Harness harness;
        AppModel &model = loadedModel(harness);
        AlbumInfo album = model.album();
        // Artist and title are emptied before the step is built, so it opens with its notice
        // showing.
        album.artist.clear();
        album.title.clear();
        model.setAlbum(album);
        // Only tracks 2 and 3 are included; the check further down that "track1" has no field
        // relies on this.
        model.setIncludedTracks({2, 3});
        lookupsheet::ConfirmStep step(model);
        step.resize(780, 520);
        step.show();

        QWidget *notice = step.findChild<QWidget *>(QStringLiteral("notice"));
        QVERIFY(notice->isVisible());
        // The notice for both names missing (how they are joined is the rule's, tested there).
        const std::optional<QString> both = lookupsheet::ConfirmStep::notice(model.album());
        QVERIFY(both && both->contains(QStringLiteral("Unknown Album")));
        QVERIFY(notice->accessibleName().contains(*both));

        QTest::keyClicks(named<QLineEdit>(step, QStringLiteral("Artist")), QStringLiteral("Band"));
        QCOMPARE(model.album().artist, QStringLiteral("Band"));
        // Filling in the artist drops that half of the notice; with the title filled in too, the
        // whole notice goes.
        QVERIFY(!notice->accessibleName().contains(QStringLiteral("Unknown Artist")));
        QTest::keyClicks(named<QLineEdit>(step, QStringLiteral("Album")), QStringLiteral("Record"));
        QVERIFY(!notice->isVisible());

        auto *second = step.findChild<QLineEdit *>(QStringLiteral("track2"));
        QVERIFY(second);
        QVERIFY(!step.findChild<QLineEdit *>(QStringLiteral("track1")));
        // Each title field reads as its own track's, not as one of several alike.
        QCOMPARE(second->accessibleName(), QStringLiteral("Title of track 2"));
        QCOMPARE(step.findChild<QLineEdit *>(QStringLiteral("track3"))->accessibleName(),
                 QStringLiteral("Title of track 3"));
        // Selected so that the typing replaces the title and doesn't add to it.
        second->selectAll();
        QTest::keyClicks(second, QStringLiteral("Opening"));
        QCOMPARE(model.album().track(2)->title, QStringLiteral("Opening"));
        const QString preview = step.findChild<QPlainTextEdit *>(QStringLiteral("savePathPreview"))->toPlainText();
        // Only the end of the path is compared, since its beginning depends on the harness's
        // library folder. Artist, album, the number padded to "02" and the new title all come from
        // the edits above.
        QVERIFY2(preview.endsWith(QStringLiteral("/Band/Record/02 Opening.mp3")), qPrintable(preview));
    }

    // Two-digit track numbers show whole beside their titles in both steps that list tracks, also
    // at a larger font.
    void trackNumbersShowWhole_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<int>("pixelSize"); // 0: the usual font
        // Two steps at two font sizes make four rows. A pixel size of 20 is the larger font.
        for (const QString step : {QStringLiteral("album"), QStringLiteral("confirm")}) {
            QTest::addRow("%s, usual font", qPrintable(step)) << step << 0;
            QTest::addRow("%s, font half as large again", qPrintable(step)) << step << 20;
        }
    }
    void trackNumbersShowWhole()
    {
        QFETCH(QString, step);
        QFETCH(int, pixelSize);
        // Made before the widgets, so they are laid out with this font, and declared before them,
        // so it outlives them.
        const testsupport::DesktopFont font(pixelSize);
        // Just one branch below fills its pointers, but they live out here because root is used
        // after the branch. The harness is declared before the confirm step, so the step is
        // destroyed first.
        std::unique_ptr<AlbumStepScreen> albumScreen;
        std::unique_ptr<Harness> harness;
        std::unique_ptr<lookupsheet::ConfirmStep> confirm;
        QWidget *root = nullptr;
        if (step == QLatin1String("album")) {
            albumScreen = std::make_unique<AlbumStepScreen>(QList<ReleaseCandidate>{candidate(1)});
            root = albumScreen->step.get();
        } else {
            harness = std::make_unique<Harness>();
            AppModel &model = loadedModel(*harness);
            // Track 9 has one digit and the others two, so the list mixes widths; the album step
            // gets the same numbers from its twelve tracks.
            model.setIncludedTracks({9, 10, 12});
            confirm = std::make_unique<lookupsheet::ConfirmStep>(model);
            confirm->resize(780, 520);
            confirm->show();
            root = confirm.get();
        }
        QApplication::processEvents();
        for (const QString &number : {QStringLiteral("9"), QStringLiteral("10"), QStringLiteral("12")}) {
            QLabel *label = nullptr;
            for (QLabel *candidate : root->findChildren<QLabel *>()) {
                if (candidate->text() == number)
                    label = candidate;
            }
            // The number is the message, so a failure tells which track had no label.
            QVERIFY2(label, qPrintable(number));
            // The width the digits take in the label's own font, compared with the space inside
            // its margins. A message of "12: 14 of 16" would mean 14 pixels for a number that
            // needs 16.
            const int needed = label->fontMetrics().horizontalAdvance(number);
            QVERIFY2(
                label->contentsRect().width() >= needed,
                qPrintable(QStringLiteral("%1: %2 of %3").arg(number).arg(label->contentsRect().width()).arg(needed)));
        }
    }

    // Long values the step opens with show their first letters, whichever field they are in.
    void confirmStepOpensAtTheStartOfLongValues_data()
    {
        QTest::addColumn<QString>("field");
        QTest::newRow("artist") << QStringLiteral("Artist");
        QTest::newRow("album") << QStringLiteral("Album");
        QTest::newRow("track title") << QStringLiteral("track2");
    }
    void confirmStepOpensAtTheStartOfLongValues()
    {
        QFETCH(QString, field);
        Harness harness;
        AppModel &model = loadedModel(harness);
        // 10 + 30 × 7 + 3 = 223 characters, with a different word at each end.
        const QString longValue =
            QStringLiteral("Beginning ") + QString(QStringLiteral("middle ")).repeated(30) + QStringLiteral("End");
        AlbumInfo album = model.album();
        album.artist = longValue;
        album.title = longValue;
        // Artist, title and every track get the same long value, so one check serves whichever
        // field the data row names.
        for (TrackInfo &track : album.tracks)
            track.title = longValue;
        model.setAlbum(album);
        model.setIncludedTracks({2, 3});
        lookupsheet::ConfirmStep step(model);
        step.resize(780, 520);
        step.show();
        // Track fields are found by object name, the others by the accessible name a user would
        // hear.
        QLineEdit *edit = field.startsWith(QLatin1String("track")) ? step.findChild<QLineEdit *>(field)
                                                                   : named<QLineEdit>(step, field);
        QVERIFY(edit);
        QCOMPARE(edit->text(), longValue);
        // Makes sure the value really overflows the field; if it fitted, its start would show
        // whatever the cursor did.
        QVERIFY(edit->fontMetrics().horizontalAdvance(longValue) > edit->width());
        // The cursor, which the field scrolls to, sits at the field's left edge: the start shows.
        const QRect cursor = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        // In a field 400 pixels wide the cursor has to be left of 100. Had the field scrolled to
        // the end of the value, the cursor would be near the right edge.
        QVERIFY2(cursor.left() < edit->width() / 4, qPrintable(QString::number(cursor.left())));
        QCOMPARE(edit->cursorPosition(), 0);
    }

    // A screen reader sets a field's whole text through the accessible text interface, which
    // reaches the field as setText: the model takes it as it takes typing.
    void fieldsTakeTextSetByAssistiveTools_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::newRow("artist") << QStringLiteral("Artist") << QStringLiteral("Band");
        QTest::newRow("album") << QStringLiteral("Album") << QStringLiteral("Record");
        QTest::newRow("year") << QStringLiteral("Year") << QStringLiteral("1999");
        QTest::newRow("genre") << QStringLiteral("Genre") << QStringLiteral("Jazz");
        QTest::newRow("track title") << QStringLiteral("track2") << QStringLiteral("Opening");
        QTest::newRow("search") << QStringLiteral("search") << QStringLiteral("Blue Train");
    }

    void fieldsTakeTextSetByAssistiveTools()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        // One screen serves all rows: its album step has the search field, and the confirm step
        // below is built on the same model.
        AlbumStepScreen screen({candidate(1)});
        AppModel &model = screen.model;
        // Includes track 2, whose field the "track title" row edits.
        model.setIncludedTracks({2, 3});
        lookupsheet::ConfirmStep confirm(model);
        confirm.show();

        QLineEdit *edit = nullptr;
        if (field == QLatin1String("search"))
            edit = screen.step->findChild<QLineEdit *>();
        else
            edit = field.startsWith(QLatin1String("track")) ? confirm.findChild<QLineEdit *>(field)
                                                            : named<QLineEdit>(confirm, field);
        QVERIFY(edit);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(edit);
        QVERIFY(accessible && accessible->editableTextInterface() && accessible->textInterface());
        // The range from 0 to the character count covers the whole old text, so nothing of it is
        // left around the new one.
        accessible->editableTextInterface()->replaceText(0, accessible->textInterface()->characterCount(), text);
        QCOMPARE(edit->text(), text);

        // Read after the replacement, so it holds what the field has written to the model.
        const AlbumInfo album = model.album();
        // Picks the place where the named field's value should have landed: the album for most,
        // the lookup's query for the search, and track 2's title for what remains.
        const QString written = field == QLatin1String("Artist") ? album.artist
            : field == QLatin1String("Album")                    ? album.title
            : field == QLatin1String("Year")                     ? album.year
            : field == QLatin1String("Genre")                    ? album.genre
            : field == QLatin1String("search")                   ? screen.lookup->query()
                                                                 : album.track(2)->title;
        QCOMPARE(written, text);
    }
};

// Supplies main(), which creates the application and runs the slots. The .moc file is included
// after it because a class with Q_OBJECT defined in a source file needs its generated code
// compiled in the same file.
QTEST_MAIN(TestLookupStepWidgets)
#include "tst_lookupstepwidgets.moc"
