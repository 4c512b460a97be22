// The library screen over a stand-in application: which page shows, the overlays, "Try Again",
// the grid's cells and the album actions.

#include "views/library/LibraryView.h"

#include "support/FakeLibraryHost.h"
#include "views/kit/look/EmptyStateWidget.h"
#include "views/library/AlbumActions.h"
#include "views/library/AlbumGrid.h"
#include "views/library/LibraryAlbumView.h"

#include <QAccessible>
#include <QAction>
#include <QVBoxLayout>
#include <QStyleOptionViewItem>
#include <QApplication>
#include <QPainter>
#include <QDir>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QSignalSpy>
#include <QTest>

using namespace ripwell;
using testsupport::FakeLibraryHost;

namespace {

// The folder is really created under root, but the tracks are only URLs: no audio file is written.
// Two calls with the same root and name therefore give the same folder and track URLs. A count of
// 0 gives an album with no tracks, which playingAnEmptyAlbumKeepsTheQueue relies on.
LibraryAlbum makeAlbum(const QString &root, const QString &name, int tracks)
{
    // mkpath also succeeds when the folder is already there, so one name can be used again within
    // a test, as the accent test does when it draws twice.
    QDir(root).mkpath(name);
    LibraryAlbum album;
    album.folder = QUrl::fromLocalFile(QDir(root).filePath(name));
    album.title = name;
    album.artist = QStringLiteral("Artist");
    for (int i = 1; i <= tracks; ++i) {
        LibraryTrack track;
        // The file name is just the number: name "A" and i = 2 give root/A/2.mp3. Each track so
        // has a URL of its own, by which selections are later compared.
        track.setUrl(QUrl::fromLocalFile(QDir(root).filePath(QStringLiteral("%1/%2.mp3").arg(name).arg(i))));
        track.number = i;
        track.title = QStringLiteral("Track %1").arg(i);
        track.duration = 100;
        track.format = QStringLiteral("MP3");
        album.tracks.append(track);
    }
    return album;
}

} // namespace

// Each test slot builds its own host and view, so no state passes from one test to the next. A
// slot ending in _data fills the table for the slot of the same name, which then runs once per
// row. The usual pattern is to change the fake host and then ask the view what it shows.
class LibraryViewTest : public QObject {
    Q_OBJECT

private slots:
    // One view lives through the whole chain of states, and the flags pile up: what was set
    // earlier stays set until it is changed. The order of the steps is thus part of what is
    // checked.
    void pageFollowsTheState()
    {
        FakeLibraryHost host;
        LibraryView view(host);
        view.resize(900, 600);
        // isVisible() is false for a child of a window that isn't shown, so the checks on the
        // banner need this.
        view.show();
        QCOMPARE(view.content(), LibraryContent::empty);
        host.setLoading(true);
        QCOMPARE(view.content(), LibraryContent::loading);
        // Loading is still true here, so this also checks that offline wins over loading.
        host.setOffline(true);
        QCOMPARE(view.content(), LibraryContent::unavailable);
        // With no albums the whole page already says that the folder is unavailable, so the banner
        // stays hidden.
        QVERIFY(!view.banner()->isVisible());

        // Offline and loading are both still true. One album is enough to bring the grid forward,
        // and the offline state moves from the page to the banner.
        const LibraryAlbum album = makeAlbum(host.dir.path(), QStringLiteral("A"), 2);
        host.setAlbums({album});
        QCOMPARE(view.content(), LibraryContent::grid);
        QVERIFY(view.banner()->isVisible());
        QVERIFY2(!view.banner()->tryAgainButton()->isEnabled(), "disabled while loading");
        // The host is still offline, so the banner stays up; only the end of loading enables its
        // button again.
        host.setLoading(false);
        QVERIFY(view.banner()->tryAgainButton()->isEnabled());
    }

    void unknownAlbumShowsTheGridAndStays()
    {
        // The open album's ID belongs to the host. When the listed albums don't contain it, the
        // view falls back to the grid but must not clear the ID, or the album couldn't show again
        // by itself.
        FakeLibraryHost host;
        const LibraryAlbum a = makeAlbum(host.dir.path(), QStringLiteral("A"), 2);
        const LibraryAlbum b = makeAlbum(host.dir.path(), QStringLiteral("B"), 2);
        host.setAlbums({a});
        host.setOpenAlbumID(b.id());
        // The view is built after the host has its state, so its constructor has to read that
        // state and can't wait for a change signal.
        LibraryView view(host);
        QCOMPARE(view.content(), LibraryContent::grid);
        QCOMPARE(host.openAlbumID(), std::optional<QString>(b.id()));
        // The album comes back: its page shows by itself.
        host.setAlbums({a, b});
        // Nobody set the open ID again: the new list alone makes the view choose its page anew.
        QCOMPARE(view.content(), LibraryContent::album);
        QCOMPARE(view.albumPage()->album().id(), b.id());
    }

    void overlaysLieOverTheAlbumPage()
    {
        // Offline and a running scan are both set before the view exists, with an album open, so
        // both overlays have to show from the start and over the album page, not just over the
        // grid.
        FakeLibraryHost host;
        const LibraryAlbum a = makeAlbum(host.dir.path(), QStringLiteral("A"), 2);
        host.setAlbums({a});
        host.setOpenAlbumID(a.id());
        host.setOffline(true);
        // After the running flag come the files found, the albums read and the albums to read.
        // With 0 albums to read the text counts files, hence "3 tracks" below.
        host.setProgress(true, 3, 0, 0);
        LibraryView view(host);
        view.resize(900, 600);
        view.show();
        QCOMPARE(view.content(), LibraryContent::album);
        QVERIFY(view.banner()->isVisible());
        QVERIFY(view.scanStatus()->isVisible());
        QCOMPARE(view.scanStatus()->text(), QStringLiteral("Checking your library: 3 tracks"));
        QVERIFY(view.banner()->text().startsWith(QStringLiteral("Music/CD Rips isn’t available.")));
        // The counts are unchanged, so it is the running flag alone that hides the capsule.
        host.setProgress(false, 3, 0, 0);
        QVERIFY(!view.scanStatus()->isVisible());
    }

    // The scan's capsule floats over the bottom of the grid: no album's title or artist lies under
    // it, the last row scrolls clear of it, and the strip is given back once the scan ends.
    void scanCapsuleCoversNoAlbum_data()
    {
        // Six albums make a short grid and forty a long one that has to scroll; the strip under
        // the capsule must be kept free in both cases.
        QTest::addColumn<int>("albums");
        QTest::newRow("two rows") << 6;
        QTest::newRow("many rows") << 40;
    }
    void scanCapsuleCoversNoAlbum()
    {
        QFETCH(int, albums);
        FakeLibraryHost host;
        QList<LibraryAlbum> list;
        for (int i = 0; i < albums; ++i)
            list.append(makeAlbum(host.dir.path(), QStringLiteral("Album %1").arg(i), 1));
        host.setAlbums(list);
        host.setLoading(true);
        // The scan is running with 37 of 118 albums read, so the capsule is showing before the
        // grid is first laid out.
        host.setProgress(true, 1240, 37, 118);
        LibraryView view(host);
        view.resize(760, 560);
        view.show();
        // Geometry can be relied on only after the window is on screen and its layouts have run.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        AlbumGridView *grid = view.grid();
        QVERIFY(view.scanStatus()->isVisible());
        const QRect capsule = view.scanStatus()->geometry();
        // Cell rectangles are in the viewport's coordinates and the capsule's are in the view's.
        // Mapping the top left corner is enough, since the shift leaves the size unchanged.
        const auto inView = [&](const QRect &rect) {
            return QRect(grid->viewport()->mapTo(&view, rect.topLeft()), rect.size());
        };
        // The viewport may shrink only after a later layout pass, so this polls instead of
        // checking once. The message prints both edges to show by how much they overlap.
        QTRY_VERIFY2(!inView(grid->viewport()->rect()).intersects(capsule),
                     qPrintable(QStringLiteral("viewport bottom %1, capsule top %2")
                                    .arg(inView(grid->viewport()->rect()).bottom())
                                    .arg(capsule.top())));
        // Scrolling to the end brings the last row to its highest position. visualRect takes the
        // scroll offset into account, so it has to be asked after this line.
        grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
        const QRect last = inView(grid->visualRect(grid->model()->index(albums - 1, 0)));
        QVERIFY2(last.bottom() < capsule.top(),
                 qPrintable(QStringLiteral("%1 vs %2").arg(last.bottom()).arg(capsule.top())));

        // With the scan over, the viewport must reach down to the frame again. QRect::bottom() is
        // the last row inside, hence the extra 1: a grid 500 high with a frame of 1 has its inside
        // in rows 1 to 498, and 500 - 1 - 1 = 498.
        host.setProgress(false, 1240, 118, 118);
        QTRY_COMPARE(grid->viewport()->geometry().bottom(), grid->height() - grid->frameWidth() - 1);
    }

    // The lines under a cover draw whole letters: an accent above a capital isn't cut off by the
    // line's box, so "Ñ" never reads as "N", nor "É" as "E".
    void gridLinesKeepTheirAccents_data()
    {
        // The first column chooses which of the two lines gets the text; the other line keeps the
        // same value in both pictures, so it can't cause a difference.
        QTest::addColumn<bool>("artistLine");
        QTest::addColumn<QString>("accented");
        QTest::addColumn<QString>("plain");
        QTest::newRow("artist") << true << QStringLiteral("Orchestra Ñ") << QStringLiteral("Orchestra N");
        QTest::newRow("artist, capital acute")
            << true << QStringLiteral("Éva Ångström") << QStringLiteral("Eva Angstrom");
        QTest::newRow("title") << false << QStringLiteral("Élan Ñ") << QStringLiteral("Elan N");
    }
    void gridLinesKeepTheirAccents()
    {
        QFETCH(bool, artistLine);
        QFETCH(QString, accented);
        QFETCH(QString, plain);
        FakeLibraryHost host;
        // Draws one cell into a picture without any view. Album, model and delegate are made
        // afresh for each call, so two pictures can differ only through the text passed in.
        const auto drawn = [&](const QString &text) {
            LibraryAlbum album = makeAlbum(host.dir.path(), QStringLiteral("A"), 1);
            (artistLine ? album.artist : album.title) = text;
            AlbumGridModel model;
            model.setAlbums({album});
            AlbumCellDelegate delegate;
            QStyleOptionViewItem option;
            // No view fills in the option here, so font, palette and rectangle are set by hand.
            // The font comes before sizeHint, which is given this same option to work out the
            // cell's size.
            option.font = QApplication::font();
            option.palette = QApplication::palette();
            option.rect = QRect(QPoint(0, 0), delegate.sizeHint(option, model.index(0)));
            // A new QImage holds undefined pixels. Without the white fill two pictures could
            // differ by chance and the comparison would pass for nothing.
            QImage image(option.rect.size(), QImage::Format_ARGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            delegate.paint(&painter, option, model.index(0));
            return image;
        };
        // If the line's box cut the accents off, "Orchestra Ñ" and "Orchestra N" would give the
        // same pixels and the check below would fail.
        const QImage withAccents = drawn(accented);
        const QImage without = drawn(plain);
        // The two texts differ only in their accents: the pictures differ where they are drawn.
        QVERIFY2(withAccents != without, "the accents aren't drawn");
    }

    void tryAgainAsksTheApplicationToRetry_data()
    {
        QTest::addColumn<bool>("fromBanner");
        QTest::newRow("unavailable page") << false;
        QTest::newRow("banner") << true;
    }

    // Both ways to retry end in the same call on the host. Offline without albums shows the
    // unavailable page; adding one album shows the grid with the banner instead.
    void tryAgainAsksTheApplicationToRetry()
    {
        QFETCH(bool, fromBanner);
        FakeLibraryHost host;
        host.setOffline(true);
        if (fromBanner)
            host.setAlbums({makeAlbum(host.dir.path(), QStringLiteral("A"), 1)});
        LibraryView view(host);
        view.resize(900, 600);
        view.show();
        // Stays null when no button has the wanted text, so the check below fails cleanly before
        // anything is clicked.
        QPushButton *button = nullptr;
        if (fromBanner) {
            button = view.banner()->tryAgainButton();
        } else {
            // The page is found by its object name and the button by its label, so renaming either
            // one has to be followed here.
            for (QPushButton *candidate : view.findChild<EmptyStateWidget *>(QStringLiteral("libraryUnavailable"))
                                              ->findChildren<QPushButton *>()) {
                if (candidate->text() == QStringLiteral("Try Again"))
                    button = candidate;
            }
        }
        QVERIFY(button && button->isVisible());
        // Every click is handed on: whether a reconnect already runs is the application's to
        // decide (tst_applibraryhost, two quick retries).
        QTest::mouseClick(button, Qt::LeftButton);
        // The fake host only counts the calls and its state doesn't change, so the button stays
        // enabled for the second click.
        QCOMPARE(host.retries, 1);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(host.retries, 2);
    }

    // Follows a click all the way: the grid reports the cell, the host gets the open ID, and the
    // view then changes its page and toolbar. The back action takes the same way in reverse.
    void clickingACellOpensItsAlbumAndBackCloses()
    {
        FakeLibraryHost host;
        const LibraryAlbum a = makeAlbum(host.dir.path(), QStringLiteral("A"), 2);
        const LibraryAlbum b = makeAlbum(host.dir.path(), QStringLiteral("B"), 3);
        host.setAlbums({a, b});
        LibraryView view(host);
        // Set up after the view is built, so the counts below cover only changes made by the click
        // and the back action.
        QSignalSpy toolbar(&view, &LibraryView::toolbarActionsChanged);
        view.resize(900, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        AlbumGridView *grid = view.grid();
        const QModelIndex second = grid->model()->index(1, 0);
        // This rectangle includes the gap at the cell's top, which is why a point near its top
        // left corner hits no album.
        const QRect cell = grid->visualRect(second);
        // The gap above a cell belongs to no album.
        QVERIFY(!grid->cellAt(cell.topLeft() + QPoint(5, 5)).isValid());
        // Aimed 12 pixels below the middle, since the gap at the top belongs to the rectangle but
        // not to the part that can be clicked.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center() + QPoint(0, 12));
        QCOMPARE(host.openAlbumID(), std::optional<QString>(b.id()));
        QCOMPARE(view.content(), LibraryContent::album);
        // The album page brings two actions, and the change is announced once, not once per
        // action.
        QCOMPARE(view.toolbarActions().size(), 2);
        QCOMPARE(toolbar.count(), 1);

        // The first action is the one that goes back. It clears the host's open ID, and the grid
        // page has no toolbar actions of its own.
        view.toolbarActions().constFirst()->trigger();
        QCOMPARE(host.openAlbumID(), std::nullopt);
        QCOMPARE(view.content(), LibraryContent::grid);
        QVERIFY(view.toolbarActions().isEmpty());
        QCOMPARE(toolbar.count(), 2);
    }

    // A screen reader hears the grid's current album as focused only while the grid has the
    // keyboard focus, and as showing only while the grid shows; the item's toggle selects it.
    void gridItemsReadFocusedOnlyWithTheFocus_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<bool>("showing");
        QTest::newRow("the grid has the focus") << QStringLiteral("grid") << true << true;
        QTest::newRow("a button beside has it") << QStringLiteral("button") << false << true;
        QTest::newRow("an album page covers the grid") << QStringLiteral("album") << false << false;
    }
    // The same item is read in three situations. It is made current and selected first, so a wrong
    // "focused" can't be explained by the item not being the current one when the focus moves
    // away.
    void gridItemsReadFocusedOnlyWithTheFocus()
    {
        QFETCH(QString, where);
        QFETCH(bool, focused);
        QFETCH(bool, showing);
        FakeLibraryHost host;
        const LibraryAlbum a = makeAlbum(host.dir.path(), QStringLiteral("A"), 2);
        const LibraryAlbum b = makeAlbum(host.dir.path(), QStringLiteral("B"), 3);
        host.setAlbums({a, b});
        // The view and the button are children of the window and are deleted with it. The host is
        // declared earlier and so is destroyed later, which keeps it alive for as long as the view
        // refers to it.
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *view = new LibraryView(host, &window);
        auto *button = new QPushButton(QStringLiteral("Beside"), &window);
        layout->addWidget(view);
        layout->addWidget(button);
        window.resize(900, 600);
        window.show();
        // A widget has the keyboard focus only in the active window; without this and the wait
        // below, hasFocus() would stay false.
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        AlbumGridView *grid = view->grid();
        grid->setFocus();
        // NoUpdate moves the current index to album B without selecting it. The toggle further
        // down needs an item that isn't selected yet.
        grid->selectionModel()->setCurrentIndex(grid->model()->index(1, 0), QItemSelectionModel::NoUpdate);
        QVERIFY(grid->hasFocus());

        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(grid);
        QVERIFY(list);
        QCOMPARE(list->role(), QAccessible::List);
        QCOMPARE(list->childCount(), 2);
        // Children follow the model's rows, so child 1 is album B; indexOfChild has to give the
        // same number back.
        QAccessibleInterface *item = list->child(1);
        QVERIFY(item);
        QCOMPARE(item->role(), QAccessible::ListItem);
        QVERIFY(item->text(QAccessible::Name).contains(QStringLiteral("B")));
        QCOMPARE(list->indexOfChild(item), 1);
        QVERIFY(!item->state().selected);
        // The action has to reach the grid's real selection model, not just the accessible state,
        // so both are checked afterwards.
        item->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY(item->state().selected);
        QVERIFY(grid->selectionModel()->isSelected(grid->model()->index(1, 0)));

        // The "grid" row enters neither branch and keeps the focus where it was set above.
        if (where == QLatin1String("button")) {
            button->setFocus();
        } else if (where == QLatin1String("album")) {
            // Clicking the first album opens its page over the grid. Album B's item is still held,
            // and must now read as neither focused nor showing.
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                              grid->visualRect(grid->model()->index(0, 0)).center() + QPoint(0, 12));
            QCOMPARE(view->content(), LibraryContent::album);
        }
        // The interface was fetched before the change, so this also checks that the state is
        // worked out when asked for. "Invisible" is turned round to match the column.
        QCOMPARE(item->state().focused, focused);
        QCOMPARE(!item->state().invisible, showing);
        // Album A isn't focused in any of the rows: either B is current, or the grid doesn't have
        // the focus.
        QCOMPARE(list->child(0)->state().focused, false);
        QCOMPARE(list->focusChild() == item, focused);
    }

    // A click is a press and a release on one album: letting go over another album, or off
    // the cells, opens nothing.
    void releaseOnAnotherAlbumOpensNothing_data()
    {
        QTest::addColumn<int>("pressed");
        QTest::addColumn<int>("released"); // -1: the gap above the cells
        QTest::addColumn<int>("opened");   // -1: nothing
        QTest::newRow("same album") << 0 << 0 << 0;
        QTest::newRow("another album") << 0 << 1 << -1;
        QTest::newRow("off the cells") << 1 << -1 << -1;
    }
    // Press and release are sent one by one because mouseClick uses the same point for both.
    void releaseOnAnotherAlbumOpensNothing()
    {
        QFETCH(int, pressed);
        QFETCH(int, released);
        QFETCH(int, opened);
        FakeLibraryHost host;
        const QList<LibraryAlbum> albums{makeAlbum(host.dir.path(), QStringLiteral("A"), 2),
                                         makeAlbum(host.dir.path(), QStringLiteral("B"), 3)};
        host.setAlbums(albums);
        LibraryView view(host);
        view.resize(900, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        AlbumGridView *grid = view.grid();
        // A point on the clickable part of a row's cell, below the middle to stay clear of the gap
        // at its top.
        const auto inside = [grid](int row) {
            return grid->visualRect(grid->model()->index(row, 0)).center() + QPoint(0, 12);
        };
        const QPoint from = inside(pressed);
        // For -1 the release lands in the gap above the first cell. It lies inside that cell's
        // rectangle, so a plain rectangle test would take it for album A.
        const QPoint to =
            released >= 0 ? inside(released) : grid->visualRect(grid->model()->index(0, 0)).topLeft() + QPoint(5, 5);
        QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, from);
        QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, to);
        // A press on A released over B must open neither of them: not the pressed album and not
        // the one under the pointer.
        QCOMPARE(host.openAlbumID(), opened >= 0 ? std::optional<QString>(albums[opened].id()) : std::nullopt);
    }

    void anotherAlbumGetsAFreshPage()
    {
        FakeLibraryHost host;
        const LibraryAlbum a = makeAlbum(host.dir.path(), QStringLiteral("A"), 2);
        const LibraryAlbum b = makeAlbum(host.dir.path(), QStringLiteral("B"), 3);
        host.setAlbums({a, b});
        host.setOpenAlbumID(a.id());
        LibraryView view(host);
        // A QPointer turns null when the page is deleted. A plain pointer would keep the old
        // address, which a new page could happen to reuse, and the comparison below would mislead.
        QPointer<LibraryAlbumView> first = view.albumPage();
        // Selects the second track, so that there is a selection to keep or to lose.
        first->table()->selectRow(1);
        // A rescan of the same album keeps its page and selection.
        LibraryAlbum renamed = a;
        // Only the copy changes. Its folder, and so its ID, stays the same, which makes this the
        // same album with new contents.
        renamed.tracks[0].title = QStringLiteral("Renamed");
        host.setAlbums({renamed, b});
        QCOMPARE(view.albumPage(), first.data());
        QCOMPARE(first->selection(), (QSet<QUrl>{a.tracks[1].url()}));

        // Another ID must bring another page, so a selection from album A can't carry over into
        // album B.
        host.setOpenAlbumID(b.id());
        QVERIFY(view.albumPage() != first.data());
        QVERIFY(view.albumPage()->selection().isEmpty());
    }

    // The model has to compare the new list with the old one, cell by cell. A reset would also
    // clear the grid's selection and current item.
    void rescanRedrawsOnlyChangedCells()
    {
        FakeLibraryHost host;
        const LibraryAlbum a = makeAlbum(host.dir.path(), QStringLiteral("A"), 2);
        const LibraryAlbum b = makeAlbum(host.dir.path(), QStringLiteral("B"), 3);
        host.setAlbums({a, b});
        LibraryView view(host);
        QAbstractItemModel *model = view.grid()->model();
        // Both spies start after the view has filled its model, so the first filling isn't
        // counted.
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);

        // The same albums again: the host announces a change, but no cell looks different and no
        // signal may come.
        host.setAlbums({a, b});
        QCOMPARE(changed.count(), 0);
        LibraryAlbum grown = b;
        // Adding the first track once more takes B from 3 tracks to 4. That the track is a
        // duplicate doesn't matter, since the cell depends on the number of tracks.
        grown.tracks.append(grown.tracks.constFirst());
        host.setAlbums({a, grown});
        QCOMPARE(changed.count(), 1);
        // The first argument of dataChanged is the top left index; row 1 is album B, the only one
        // that changed.
        QCOMPARE(changed.at(0).at(0).value<QModelIndex>().row(), 1);
        QCOMPARE(reset.count(), 0);
    }

    // The scroll bar comes only with more albums than fit; the columns stay as they are, and
    // without the bar the grid sits in the middle.
    void gridColumnsDoNotFollowTheScrollBar_data()
    {
        QTest::addColumn<int>("albums");
        QTest::addColumn<bool>("bar");
        QTest::newRow("one row") << 3 << false;
        QTest::newRow("many rows") << 40 << true;
    }

    void gridColumnsDoNotFollowTheScrollBar()
    {
        QFETCH(int, albums);
        QFETCH(bool, bar);
        FakeLibraryHost host;
        QList<LibraryAlbum> list;
        for (int i = 0; i < albums; ++i)
            list.append(makeAlbum(host.dir.path(), QStringLiteral("Album %1").arg(i), 1));
        host.setAlbums(list);
        LibraryView view(host);
        view.resize(1000, 600);
        view.show();
        AlbumGridView *grid = view.grid();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The bar's visibility settles during layout, so this waits for it; the events handled
        // next let any layout that follows from it finish before positions are read.
        QTRY_COMPARE(grid->verticalScrollBar()->isVisible(), bar);
        QCoreApplication::processEvents();

        // The bar's width is taken off whether it shows or not, so the expected columns are the
        // same in both rows. sizeHint() is used because it gives the width for a hidden bar too.
        const AlbumGridView::Columns columns = AlbumGridView::columnsFor(
            grid->width() - 2 * grid->frameWidth() - grid->verticalScrollBar()->sizeHint().width());
        const QRect first = grid->visualRect(grid->model()->index(0, 0));
        // The last album of the first row, or the last one at all if they don't fill it, must be
        // level with the first. With 3 albums and 4 columns that is index 2.
        QCOMPARE(grid->visualRect(grid->model()->index(std::min(albums, columns.count) - 1, 0)).top(), first.top());
        if (albums > columns.count)
            QVERIFY(grid->visualRect(grid->model()->index(columns.count, 0)).top() > first.top());
        if (!bar) {
            // The covers' outer edges lie as far from the grid's sides, give or take a pixel or two.
            QCOMPARE(first.width(), columns.width); // a cell is as wide as its cover
            const int coverLeft = grid->viewport()->mapTo(grid, first.topLeft()).x();
            // There is a gap between columns but not after the last one, so one gap is taken off:
            // 4 columns of 200 with gaps of 20 span 4 × 220 - 20 = 860. It counts columns, not
            // albums, so a row that isn't full is measured at its full width.
            const int coverRight =
                coverLeft + columns.count * (columns.width + AlbumGridView::kColumnGap) - AlbumGridView::kColumnGap;
            // Both distances are measured from the grid's outer edges, frame included, so they can
            // be compared directly.
            const int rightGap = grid->width() - coverRight;
            QVERIFY2(std::abs(coverLeft - rightGap) <= 3,
                     qPrintable(QStringLiteral("%1 vs %2").arg(coverLeft).arg(rightGap)));
        }
    }

    void albumMenuItems()
    {
        FakeLibraryHost host;
        const LibraryAlbum a = makeAlbum(host.dir.path(), QStringLiteral("A"), 2);
        QMenu menu;
        // The AlbumActions object is gone at the end of this statement, while the menu's actions
        // are triggered later. Their handlers must therefore hold what they need themselves and
        // not point back to it.
        AlbumActions(host, a).addItems(&menu);
        QStringList titles;
        for (QAction *action : menu.actions())
            titles.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        QCOMPARE(titles, (QStringList{"Play", "-", "Add to Music Player", "Show in Folder"}));
        // The separator counts as an action too, so "Add to Music Player" is at 2 and "Show in
        // Folder" at 3.
        menu.actions().at(2)->trigger();
        menu.actions().at(3)->trigger();
        QCOMPARE(host.addedToMusic.size(), 1);
        // One call with one path: it is the album's folder that gets shown, not its tracks.
        QCOMPARE(host.revealed, (QList<QStringList>{{a.folder.toLocalFile()}}));
        // Play puts both tracks in the queue and starts with the first.
        menu.actions().at(0)->trigger();
        QCOMPARE(host.player().queue().size(), 2);
        QCOMPARE(host.player().index(), qsizetype(0));
        QVERIFY(host.player().isPlaying());
    }

    // Playing an album without tracks must do nothing at all. Replacing the queue with an empty
    // one would stop the music that is already playing.
    void playingAnEmptyAlbumKeepsTheQueue()
    {
        FakeLibraryHost host;
        const LibraryAlbum full = makeAlbum(host.dir.path(), QStringLiteral("A"), 2);
        const LibraryAlbum empty = makeAlbum(host.dir.path(), QStringLiteral("B"), 0);
        AlbumActions(host, full).play();
        AlbumActions(host, empty).play();
        QCOMPARE(host.player().queue().size(), 2);
        QVERIFY(host.player().isPlaying());
    }

    void shuffledPlayStartsAnywhereWithEveryTrackOnce()
    {
        FakeLibraryHost host;
        const LibraryAlbum a = makeAlbum(host.dir.path(), QStringLiteral("A"), 6);
        host.player().setShuffled(true);
        // A fixed seed makes the draws the same in each run, so the check on different starts
        // can't fail by chance.
        QRandomGenerator random(7);
        QSet<qsizetype> starts;
        for (int i = 0; i < 20; ++i) {
            AlbumActions(host, a).play(&random);
            // Taken anew in each round, since every play builds a new order.
            const QList<qsizetype> &order = host.player().order();
            QCOMPARE(order.size(), 6);
            // A size of 6 both for the list and for the set made from it means that no index
            // appears twice.
            QCOMPARE(QSet<qsizetype>(order.begin(), order.end()).size(), 6);
            // The track being played must be the first of the order; otherwise the tracks placed
            // before it would be passed over.
            QCOMPARE(order.constFirst(), host.player().index());
            QCOMPARE(host.player().consecutiveFailures(), 0);
            starts.insert(host.player().index());
        }
        QVERIFY2(starts.size() > 1, "the start is drawn, not always the first track");
    }
};

// Widgets need a QApplication, which this macro creates. The moc file is included afterwards
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(LibraryViewTest)
#include "tst_libraryview.moc"
