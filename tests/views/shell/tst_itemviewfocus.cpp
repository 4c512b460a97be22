// Every list, grid and table of the program tells a screen reader the truth about its items: the
// current item reads as focused only while its view has the keyboard focus (else a screen reader
// meets two focused objects once Tab has left the view), and no item reads as showing while its
// view is hidden (a grid behind an album page, a closed pop-up's list).

#include "app/LookupModel.h"
#include "support/DiscScreenModel.h"
#include "support/FakeLibraryHost.h"
#include "views/disc/AlbumStep.h"
#include "views/disc/LookupConfirmStep.h"
#include "views/disc/RipOptionsView.h"
#include "views/disc/RipReportSheet.h"
#include "views/disc/DiscView.h"
#include "views/kit/access/ListItemsAccessible.h"
#include "views/library/LibraryAlbumView.h"
#include "views/library/LibraryView.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using namespace ripwell;
using testsupport::DiscScreenModel;
using testsupport::FakeLibraryHost;

namespace {

// Makes the album's folder on disk but no track files: the tracks only carry URLs inside it,
// numbered from 1, so two tracks of "A" are A/1.mp3 and A/2.mp3. The name is filled in before the
// number, so it must not hold a marker such as %2 itself.
LibraryAlbum makeAlbum(const QString &root, const QString &name, int tracks)
{
    QDir(root).mkpath(name);
    LibraryAlbum album;
    album.folder = QUrl::fromLocalFile(QDir(root).filePath(name));
    album.title = name;
    album.artist = QStringLiteral("Artist");
    for (int i = 1; i <= tracks; ++i) {
        LibraryTrack track;
        track.setUrl(QUrl::fromLocalFile(QDir(root).filePath(QStringLiteral("%1/%2.mp3").arg(name).arg(i))));
        track.number = i;
        track.title = QStringLiteral("Track %1").arg(i);
        track.duration = 100;
        track.format = QStringLiteral("MP3");
        album.tracks.append(track);
    }
    return album;
}

// Each n gives its own id and title, so several releases can stand in one list: candidate(2) has
// the id "2#1" and the title "Release 2".
ReleaseCandidate candidate(int n)
{
    ReleaseCandidate c;
    c.id = QStringLiteral("%1#1").arg(n);
    c.releaseID = QString::number(n);
    c.title = QStringLiteral("Release %1").arg(n);
    c.artist = QStringLiteral("Artist");
    c.match = ReleaseCandidate::Match::exact;
    c.trackCount = 4;
    for (int i = 1; i <= 4; ++i)
        c.tracks.append(TrackInfo{i, QStringLiteral("Song %1").arg(i), QString()});
    return c;
}

// Holds three entries because a view without rows is left out of the test's count; with none, the
// report's view would not be checked.
RipReport report()
{
    RipReport r;
    r.albumTitle = QStringLiteral("Album");
    r.artist = QStringLiteral("Band");
    r.formatSummary = QStringLiteral("MP3 VBR V0");
    r.elapsed = 100;
    for (qint64 number : {1, 2, 3}) {
        RipReport::Entry e;
        e.number = number;
        e.title = QStringLiteral("Song %1").arg(number);
        e.duration = 200;
        e.bytes = 4'000'000;
        e.ripSeconds = 20;
        e.outcome = RipReport::Outcome::ripped(true);
        r.entries.append(e);
    }
    return r;
}

// What every screen may be built over.
struct Fixtures {
    FakeLibraryHost host;
    DiscScreenModel disc;
    // Not owned: it points at what disc.make() returned, and stays null for the screens that need
    // only the library host.
    AppModel *app = nullptr;

    // Makes the model and inserts the disc on the first call and returns the same model
    // afterwards. build() relies on this where it calls model() twice in one argument list, and
    // where it dereferences disc().
    AppModel &model()
    {
        if (!app) {
            app = &disc.make();
            disc.insert(DiscScreenModel::disc(4));
        }
        return *app;
    }
    // The body runs before the members are destroyed, so the lookup is taken off the model while
    // `disc` still exists.
    ~Fixtures()
    {
        if (app)
            app->setLookup(nullptr);
    }
};

// The screen comes back without a parent, so the caller has to place it in a window. An unknown
// name gives null, which the test refuses, so the names here must match those in the data table.
QWidget *build(const QString &screen, Fixtures &f)
{
    if (screen == QLatin1String("library grid")) {
        f.host.setAlbums({makeAlbum(f.host.dir.path(), QStringLiteral("A"), 2),
                          makeAlbum(f.host.dir.path(), QStringLiteral("B"), 3)});
        return new LibraryView(f.host);
    }
    if (screen == QLatin1String("album page"))
        return new LibraryAlbumView(f.host, makeAlbum(f.host.dir.path(), QStringLiteral("A"), 3), [] {});
    if (screen == QLatin1String("disc screen"))
        return new DiscView(f.model());
    if (screen == QLatin1String("lookup releases")) {
        AppModel &app = f.model();
        auto *lookup = new LookupModel(*app.disc(), &app, true, QList<ReleaseCandidate>{candidate(1), candidate(2)});
        app.setLookup(lookup);
        return new AlbumStep(*lookup);
    }
    if (screen == QLatin1String("lookup confirm"))
        return new lookupsheet::ConfirmStep(f.model());
    if (screen == QLatin1String("rip report"))
        return new RipReportSheet(report());
    if (screen == QLatin1String("rip options"))
        return new RipOptionsView(f.model().preferences(), f.model().rip());
    return nullptr;
}

// The names of the items of `view` whose accessible state passes `test`.
QStringList itemsWith(QAbstractItemView *view, bool (*test)(const QAccessible::State &))
{
    // `test` is a plain function pointer, so the lambdas passed in can capture nothing.
    QStringList found;
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(view);
    // A placeholder and not an empty list: the checks that no item is focused or showing would
    // otherwise pass for a view with no accessible object.
    if (!accessible)
        return {QStringLiteral("(no accessible view)")};
    // Looks at the first 500 children at most, which bounds the walk over a long list. The numbers
    // in the result count accessible children, not rows.
    const int count = std::min(accessible->childCount(), 500);
    for (int i = 0; i < count; ++i) {
        QAccessibleInterface *item = accessible->child(i);
        if (item && test(item->state()))
            found << QStringLiteral("%1 \"%2\"").arg(i).arg(item->text(QAccessible::Name));
    }
    return found;
}

QStringList focusedItems(QAbstractItemView *view)
{
    return itemsWith(view, [](const QAccessible::State &state) { return bool(state.focused); });
}

QStringList showingItems(QAbstractItemView *view)
{
    return itemsWith(view, [](const QAccessible::State &state) { return !state.invisible; });
}

// The pop-up button whose menu `view` is the list of, if any.
QComboBox *popUpOf(QAbstractItemView *view)
{
    // A combo box's list sits in a pop-up window whose parent widget is the combo box, so walking
    // up the parents crosses from the one to the other. A plain list reaches the top and gives
    // null.
    for (QWidget *up = view->parentWidget(); up; up = up->parentWidget()) {
        if (auto *combo = qobject_cast<QComboBox *>(up))
            return combo;
    }
    return nullptr;
}

QString describe(QAbstractItemView *view)
{
    QComboBox *combo = popUpOf(view);
    const QString owner = combo ? QStringLiteral(" of pop-up \"%1\"").arg(combo->accessibleName()) : QString();
    // The three values are filled in by one call, so a percent sign in an accessible name is not
    // taken for a marker.
    return QStringLiteral("%1 \"%2\"%3")
        .arg(QString::fromLatin1(view->metaObject()->className()), view->accessibleName(), owner);
}

} // namespace

class TestItemViewFocus : public QObject {
    Q_OBJECT

private slots:
    // As the program does at start.
    void initTestCase() { makePopUpListsAccessible(); }

    // Each screen with item views, and how many views with items it holds: one more or fewer
    // means a view this table doesn't know yet.
    void itemsFollowFocusAndVisibility_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<int>("views");
        QTest::newRow("library grid") << QStringLiteral("library grid") << 1;
        QTest::newRow("album page") << QStringLiteral("album page") << 1;
        QTest::newRow("disc screen") << QStringLiteral("disc screen") << 1;
        QTest::newRow("lookup releases") << QStringLiteral("lookup releases") << 1;
        QTest::newRow("lookup confirm") << QStringLiteral("lookup confirm") << 1;
        QTest::newRow("rip report") << QStringLiteral("rip report") << 1;
        QTest::newRow("rip options") << QStringLiteral("rip options") << 10;
    }
    void itemsFollowFocusAndVisibility()
    {
        QFETCH(QString, screen);
        QFETCH(int, views);
        // Declared before the window and so destroyed after it: the screens are built over
        // references into the fixtures.
        Fixtures fixtures;
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        QWidget *shown = build(screen, fixtures);
        QVERIFY(shown);
        // A control outside the screen, so that the focus can leave every view under test.
        auto *beside = new QPushButton(QStringLiteral("Beside"), &window);
        layout->addWidget(shown, 1);
        layout->addWidget(beside);
        window.resize(900, 700);
        window.show();
        QApplication::setActiveWindow(&window);
        // Only the active window's widgets have the keyboard focus, so the hasFocus() checks below
        // would fail without this wait.
        QVERIFY(QTest::qWaitForWindowActive(&window));

        QList<QAbstractItemView *> found;
        for (QAbstractItemView *view : shown->findChildren<QAbstractItemView *>()) {
            // A table's headers are part of the table.
            if (!qobject_cast<QHeaderView *>(view) && view->model() && view->model()->rowCount(view->rootIndex()) > 0)
                found << view;
        }
        QStringList names;
        for (QAbstractItemView *view : std::as_const(found))
            names << describe(view);
        // On a wrong count the message names each view found, which shows the one that is new.
        QVERIFY2(found.size() == views, qPrintable(names.join(QStringLiteral("; "))));

        for (QAbstractItemView *view : std::as_const(found)) {
            const QString who = describe(view);
            // Only a current item can read as focused, so without one the check after the focus
            // has left would prove nothing. The last row is taken (index 2 of 3), and NoUpdate
            // leaves the selection as it was.
            if (!view->currentIndex().isValid())
                view->selectionModel()->setCurrentIndex(
                    view->model()->index(view->model()->rowCount(view->rootIndex()) - 1, 0, view->rootIndex()),
                    QItemSelectionModel::NoUpdate);
            QVERIFY2(view->currentIndex().isValid(), qPrintable(who));
            // Where the view can take the focus, its current item says so: the check sees it. A
            // pop-up's list has it while the menu is open.
            if (QComboBox *combo = popUpOf(view)) {
                combo->showPopup();
                QVERIFY2(view->isVisible() && view->hasFocus(), qPrintable(who));
                QVERIFY2(focusedItems(view).size() == 1, qPrintable(who));
                // Closed before the focus moves on: an open pop-up would keep the keyboard, and
                // `beside` could not take it.
                combo->hidePopup();
                QVERIFY2(!view->isVisible(), qPrintable(who));
            } else if (view->isVisible() && view->focusPolicy() != Qt::NoFocus) {
                view->setFocus(Qt::TabFocusReason);
                QVERIFY2(view->hasFocus(), qPrintable(who));
                QVERIFY2(focusedItems(view).size() == 1, qPrintable(who));
            }
            // Runs for views that could not take the focus too: whatever happened above, no item
            // may read as focused now.
            beside->setFocus(Qt::TabFocusReason);
            QVERIFY(beside->hasFocus());
            const QStringList focused = focusedItems(view);
            QVERIFY2(focused.isEmpty(), qPrintable(who + QStringLiteral(": ") + focused.join(QStringLiteral(", "))));
        }

        // Hiding the screen hides the views in it without deleting them, so the pointers in
        // `found` stay good. The pop-ups' lists were closed in the loop above.
        shown->hide();
        for (QAbstractItemView *view : std::as_const(found)) {
            const QStringList showing = showingItems(view);
            QVERIFY2(showing.isEmpty(),
                     qPrintable(describe(view) + QStringLiteral(": ") + showing.join(QStringLiteral(", "))));
        }
    }
};

QTEST_MAIN(TestItemViewFocus)
#include "tst_itemviewfocus.moc"
