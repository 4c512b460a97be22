// The album page over a stand-in application: the rows a menu or a double-click act on, the
// menu's items, favourites, the hovered heart and the toolbar items.

#include "views/library/LibraryAlbumView.h"
#include "platform/LocalPaths.h"
#include "support/FakeLibraryHost.h"
#include "views/kit/look/Animations.h"
#include "views/library/LibraryViewRules.h"
#include "support/Pixels.h"

#include <QAccessible>
#include <QAction>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QApplication>
#include <QScopeGuard>
#include <QTest>
#include <QVariantAnimation>

using namespace ripwell;
using testsupport::FakeLibraryHost;

namespace {

// Tracks 1 … `count`; the extensions cycle through `extensions`.
LibraryAlbum makeAlbum(const QString &root, int count, const QStringList &extensions = {QStringLiteral("mp3")})
{
    // Only the folder is made on disk. The track files don't exist; their duration and format are
    // filled in by hand.
    QDir(root).mkpath(QStringLiteral("Album"));
    LibraryAlbum album;
    album.folder = QUrl::fromLocalFile(QDir(root).filePath(QStringLiteral("Album")));
    album.title = QStringLiteral("Album");
    album.artist = QStringLiteral("Artist");
    for (int i = 1; i <= count; ++i) {
        // Tracks count from 1 and the list from 0, hence i - 1: with flac and MP3, track 1 gets
        // flac, track 2 MP3 and track 3 flac again.
        const QString extension = extensions[(i - 1) % extensions.size()];
        LibraryTrack track;
        track.setUrl(QUrl::fromLocalFile(QDir(root).filePath(QStringLiteral("Album/%1.%2").arg(i).arg(extension))));
        track.number = i;
        track.title = QStringLiteral("Track %1").arg(i);
        // Every track lasts 350 seconds, so twelve of them make the 1:10:00 that header() expects.
        track.duration = 350;
        track.format = extension.toUpper();
        album.tracks.append(track);
    }
    return album;
}

// An open album page together with all it stands on. The order of the members matters: the album
// is made in the host's folder, so the host comes first, and the view, which uses the host, comes
// last and is destroyed first.
struct Page {
    FakeLibraryHost host;
    LibraryAlbum album;
    // How often the page has asked to go back.
    int backs = 0;
    std::unique_ptr<LibraryAlbumView> view;

    // The files carry numbers as names and the default is eight MP3 tracks, so rows 0 to 7 exist
    // in a page made without arguments.
    explicit Page(int tracks = 8, const QStringList &extensions = {QStringLiteral("mp3")})
        : album(makeAlbum(host.dir.path(), tracks, extensions))
    {
        open();
    }

    // An album made in the host's folder by `make`.
    explicit Page(const std::function<LibraryAlbum(const QString &root)> &make) : album(make(host.dir.path()))
    {
        open();
    }

    void open()
    {
        // The callback holds this Page's address, so a Page has to stay where it was built.
        view = std::make_unique<LibraryAlbumView>(host, album, [this] { ++backs; });
        view->resize(900, 700);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    }

    QTableView *table() const { return view->table(); }
    // The centre of a cell in viewport coordinates, as visualRect() gives them. Mouse events for
    // such a point therefore go to table()->viewport(), not to the table.
    QPoint cell(int row, int column = AlbumTracksModel::TitleColumn) const
    {
        return table()->visualRect(table()->model()->index(row, column)).center();
    }
    // Five pixels above the viewport's lower edge. This is below the last row as long as the rows
    // don't fill the table, which the default eight don't.
    QPoint emptySpace() const { return QPoint(20, table()->viewport()->height() - 5); }
    // Turns the menu into a list that can be compared at once: "-" for a separator, and "
    // (disabled)" after an item that can't be chosen. No menu gives an empty list.
    QStringList menuTitles(const QPoint &point) const
    {
        // A menu made just for this reading and deleted at the end, so no action from it may be
        // kept.
        std::unique_ptr<QMenu> menu = view->makeContextMenu(point);
        if (!menu)
            return {};
        QStringList titles;
        for (QAction *action : menu->actions())
            titles.append(action->isSeparator() ? QStringLiteral("-")
                                                : action->text() + (action->isEnabled() ? "" : " (disabled)"));
        return titles;
    }
    // Looks for the exact title, disabled items included, and gives null when there is none. The
    // action belongs to the menu, so the caller has to keep the menu while using it.
    QAction *menuItem(std::unique_ptr<QMenu> &menu, const QString &title)
    {
        for (QAction *action : menu->actions()) {
            if (action->text() == title)
                return action;
        }
        return nullptr;
    }
};

} // namespace

// Each test opens its own Page. Animations are off throughout, except in the test of the bouncing
// heart, which turns them on and restores the setting.
class LibraryAlbumViewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Hearts appear at once instead of fading in.
        Animations::setEnabled(false);
    }

    void header()
    {
        Page page(12);
        // 12 tracks of 350 seconds are 4200 seconds, which is 1 hour and 10 minutes.
        QCOMPARE(page.view->findChild<QLabel *>(QStringLiteral("albumTrackCount"))->text(),
                 QStringLiteral("12 tracks · 1:10:00"));
        // Titles come from the music files, so one that happens to contain markup must be shown as
        // it is written.
        QCOMPARE(page.view->findChild<QLabel *>(QStringLiteral("albumTitle"))->textFormat(), Qt::PlainText);
        QPushButton *play = page.view->findChild<QPushButton *>(QStringLiteral("playAlbum"));
        QVERIFY(play->isDefault());
        QTest::mouseClick(page.view->findChild<QPushButton *>(QStringLiteral("showAlbumInFolder")), Qt::LeftButton);
        // One call with one path: the album's folder itself, not the tracks in it.
        QCOMPARE(page.host.revealed, (QList<QStringList>{{page.album.folder.toLocalFile()}}));
        // Asks for the text a screen reader gets for the hearts' column.
        QCOMPARE(page.table()
                     ->model()
                     ->headerData(AlbumTracksModel::FavoriteColumn, Qt::Horizontal, Qt::AccessibleTextRole)
                     .toString(),
                 QStringLiteral("Favorite"));
    }

    // "Play" is the page's prominent action, filled with the accent like the disc's "Rip CD".
    void playIsFilledWithTheAccent()
    {
        Page page;
        QPushButton *play = page.view->findChild<QPushButton *>(QStringLiteral("playAlbum"));
        // Taken from the button's own palette, so the test holds for any accent colour.
        const QColor accent = play->palette().color(QPalette::Highlight);
        // More than half is enough, since the button's label and edges cover the rest. The button
        // beside it must stay under a tenth, which shows that the colour marks "Play" and isn't
        // the common button colour.
        QVERIFY2(testsupport::shareOfColor(play, accent) > 0.5, "Play isn't accent-filled");
        QPushButton *add = page.view->findChild<QPushButton *>(QStringLiteral("addAlbumToMusic"));
        QVERIFY(testsupport::shareOfColor(add, accent) < 0.1);
    }

    // Column titles sit where their column's text is: left, right over the counts.
    void columnTitlesAlign_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("alignment");
        QTest::newRow("title") << int(AlbumTracksModel::TitleColumn) << int(Qt::AlignLeft);
        QTest::newRow("artist") << int(AlbumTracksModel::ArtistColumn) << int(Qt::AlignLeft);
        QTest::newRow("format") << int(AlbumTracksModel::FormatColumn) << int(Qt::AlignLeft);
        QTest::newRow("plays") << int(AlbumTracksModel::PlaysColumn) << int(Qt::AlignRight);
    }
    void columnTitlesAlign()
    {
        QFETCH(int, column);
        QFETCH(int, alignment);
        Page page;
        const int value = page.table()->model()->headerData(column, Qt::Horizontal, Qt::TextAlignmentRole).toInt();
        // The role may carry vertical flags as well; the mask leaves just the horizontal part to
        // compare.
        QCOMPARE(value & int(Qt::AlignHorizontal_Mask), alignment);
    }

    // Every column's title and the widest track time under an hour read whole: at the usual font the
    // columns keep their widths, at a larger one the fixed columns widen.
    void columnsShowTheirTitlesWhole_data()
    {
        QTest::addColumn<int>("pixelSize");
        QTest::newRow("usual font") << 13;
        QTest::newRow("font half as large again") << 20;
    }
    void columnsShowTheirTitlesWhole()
    {
        QFETCH(int, pixelSize);
        Page page;
        QTableView *table = page.table();
        QFont font = table->font();
        font.setPixelSize(pixelSize);
        table->setFont(font);
        // Lets the columns adapt to the new font before their widths are read.
        QApplication::processEvents();
        QHeaderView *header = table->horizontalHeader();
        const int headerMargin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        for (int column = 0; column < AlbumTracksModel::ColumnCount; ++column) {
            const QString title = table->model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
            // The least width that shows a title whole: the text plus the style's margin on both
            // sides. With a title of 40 pixels and a margin of 4, that is 48.
            const int needed = header->fontMetrics().horizontalAdvance(title) + 2 * headerMargin;
            QVERIFY2(header->sectionSize(column) >= needed,
                     qPrintable(QStringLiteral("%1: %2 < %3").arg(title).arg(header->sectionSize(column)).arg(needed)));
        }
        const int cellMargin = table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
        // Item views keep the focus frame margin plus one pixel free on each side of the text. The
        // 14 is the same extra space that the exact width of 52 + 14 below includes.
        const int timeNeeded = table->fontMetrics().horizontalAdvance(QStringLiteral("59:59")) + 2 * cellMargin + 14;
        QVERIFY2(header->sectionSize(AlbumTracksModel::TimeColumn) >= timeNeeded,
                 qPrintable(QString::number(header->sectionSize(AlbumTracksModel::TimeColumn))));
        // At the usual font the columns keep the widths they were drawn for.
        if (pixelSize == 13) {
            QCOMPARE(header->sectionSize(AlbumTracksModel::FormatColumn), 56);
            QCOMPARE(header->sectionSize(AlbumTracksModel::PlaysColumn), 44);
            // 66 pixels in all, the 14 being the space kept free towards the window's edge.
            QCOMPARE(header->sectionSize(AlbumTracksModel::TimeColumn), 52 + 14);
        }
    }

    // The times in the last column stop short of the window's edge.
    void timesKeepOffTheEdge()
    {
        Page page;
        QTableView *table = page.table();
        const QRect cell = table->visualRect(table->model()->index(0, AlbumTracksModel::TimeColumn));
        // Grabs the cell as it is drawn, because the free space at the edge can't be read from the
        // column's width.
        const QImage image = table->viewport()->grab(cell).toImage().convertToFormat(QImage::Format_ARGB32);
        // The lower right corner serves as the background colour, since no digit reaches into it.
        const QColor base = QColor::fromRgb(image.pixel(image.width() - 1, image.height() - 1));
        // Stays -1 if no text is found, and the check after the loops then fails, so a blank cell
        // can't pass as one that keeps its distance.
        int rightmost = -1;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor seen = QColor::fromRgb(image.pixel(x, y));
                // Lightness runs from 0 to 255. A difference of more than 40 counts as text, so
                // very faint pixels at the edge of a digit are passed over.
                if (qAbs(seen.lightness() - base.lightness()) > 40)
                    rightmost = std::max(rightmost, x);
            }
        }
        QVERIFY(rightmost >= 0);
        // Counts the free pixels to the right of the text: in a cell 66 wide with text up to pixel
        // 55, 66 - 1 - 55 gives 10, which just passes.
        QVERIFY2(image.width() - 1 - rightmost >= 10, qPrintable(QString::number(image.width() - 1 - rightmost)));
    }

    // The time column is sized for the widest time under an hour: a longer track's time may be
    // cut, and hovering shows it whole; one under an hour has no tooltip.
    void aTimeTheColumnCutsShowsWholeOnHover_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("whole");
        // 3599 seconds, shown as 59:59, is the last time the column is sized for, so it needs no
        // tooltip.
        QTest::newRow("under an hour") << 59.0 * 60 + 59 << QString();
        // 75 minutes and 4 seconds are 4504 seconds, or 1:15:04.
        QTest::newRow("an hour and a quarter") << 75.0 * 60 + 4 << QStringLiteral("1:15:04");
        QTest::newRow("ten hours") << 10.0 * 3600 << QStringLiteral("10:00:00");
    }

    void aTimeTheColumnCutsShowsWholeOnHover()
    {
        QFETCH(double, seconds);
        QFETCH(QString, whole);
        // Made through a function so that the track has its duration before the page opens and
        // sizes its columns.
        Page page([seconds](const QString &root) {
            LibraryAlbum album = makeAlbum(root, 1);
            album.tracks[0].duration = seconds;
            return album;
        });
        QTableView *table = page.table();
        const QModelIndex time = table->model()->index(0, AlbumTracksModel::TimeColumn);
        const QString tip = time.data(Qt::ToolTipRole).toString();
        // An empty entry in the table stands for "no tooltip", a stricter demand than a tooltip
        // without the time.
        if (whole.isEmpty()) {
            QVERIFY2(tip.isEmpty(), qPrintable(tip));
            return;
        }
        // The tooltip may say more than the time, so the time only has to be part of it.
        QVERIFY2(tip.contains(whole), qPrintable(tip));
    }

    // At the smallest window the header's buttons give way instead of running into each other,
    // and take their titles back when there is room.
    void headerButtonsFitTheSmallestWindow()
    {
        Page page;
        page.view->resize(480, 400);
        // The buttons are measured after the layout has worked through the new size.
        QApplication::processEvents();
        const QList<QPushButton *> buttons{page.view->findChild<QPushButton *>(QStringLiteral("playAlbum")),
                                           page.view->findChild<QPushButton *>(QStringLiteral("addAlbumToMusic")),
                                           page.view->findChild<QPushButton *>(QStringLiteral("showAlbumInFolder"))};
        QList<QRect> places;
        for (QPushButton *button : buttons) {
            QVERIFY(button->isVisible());
            // A button that has given up its title must still have a name for assistive tools.
            QVERIFY(!button->accessibleName().isEmpty());
            // Places are taken relative to the page, so they can be compared whatever widget a
            // button sits in.
            places << QRect(button->mapTo(page.view.get(), QPoint(0, 0)), button->size());
        }
        // QRect::right() is the last pixel inside the button, so "greater" means that no pixel is
        // shared: a button over 10 to 49 and one starting at 50 pass.
        for (int i = 1; i < places.size(); ++i)
            QVERIFY2(places[i].left() > places[i - 1].right(), "buttons overlap");
        QVERIFY(places.last().right() < page.view->width());
        // The prominent action keeps its title even at the smallest size; the other two may drop
        // theirs.
        QCOMPARE(buttons[0]->text(), QStringLiteral("Play"));

        page.view->resize(1000, 700);
        QApplication::processEvents();
        // With room again the visible text equals the accessible name, which stayed complete all
        // along.
        QCOMPARE(buttons[1]->text(), buttons[1]->accessibleName());
        QCOMPARE(buttons[2]->text(), buttons[2]->accessibleName());
    }

    // The usual rule for a list: a click inside the selection acts on all of it, a click outside
    // on the clicked row alone, and a click on empty space on nothing, even with a row selected.
    // Selecting 6 and then 2 gives 2, 6, as the tracks come in album order.
    void menuRows_data()
    {
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<int>("clickedRow"); // -1: the empty space below the rows
        QTest::addColumn<QList<int>>("rows");
        QTest::newRow("clicked row, nothing selected") << QList<int>{} << 4 << QList<int>{4};
        QTest::newRow("clicked row outside the selection") << QList<int>{1, 2} << 5 << QList<int>{5};
        QTest::newRow("clicked row inside the selection") << QList<int>{6, 2} << 6 << QList<int>{2, 6};
        QTest::newRow("empty space") << QList<int>{1} << -1 << QList<int>{};
    }

    void menuRows()
    {
        QFETCH(QList<int>, selected);
        QFETCH(int, clickedRow);
        QFETCH(QList<int>, rows);
        Page page;
        // Adds the rows one by one with Select; selectRow() would replace what was selected
        // before.
        for (int row : selected)
            page.table()->selectionModel()->select(page.table()->model()->index(row, 0),
                                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
        const QPoint point = clickedRow >= 0 ? page.cell(clickedRow) : page.emptySpace();
        QList<QUrl> expected;
        for (int row : rows)
            expected.append(page.album.tracks[row].url());
        QCOMPARE(page.view->tracksForClick(point), expected);
        // Without rows there is no menu at all, as opposed to an empty or fully disabled one.
        QCOMPARE(page.view->makeContextMenu(point) == nullptr, rows.isEmpty());
    }

    void menuPlayStartsAtTheFirstInAlbumOrder()
    {
        Page page;
        // Row 6 is selected first and also clicked, while row 2 comes earlier in the album, so the
        // two possible starting points differ.
        page.table()->selectRow(6);
        page.table()->selectionModel()->select(page.table()->model()->index(2, 0),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
        std::unique_ptr<QMenu> menu = page.view->makeContextMenu(page.cell(6));
        page.menuItem(menu, QStringLiteral("Play"))->trigger();
        // All eight tracks are queued, not just the two selected. Playing starts at index 2, the
        // selected row that comes first in the album.
        QCOMPARE(page.host.player().queue().size(), 8);
        QCOMPARE(page.host.player().index(), qsizetype(2));
        QVERIFY(page.host.player().isPlaying());
    }

    // A mixed selection offers to add and makes both favourites; removing is offered when both
    // already are. Either way the two tracks end with the same flag.
    void favouritesFromTheMenu_data()
    {
        QTest::addColumn<QList<bool>>("before");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("after");
        QTest::newRow("one favourite of two") << QList<bool>{true, false} << QStringLiteral("Add to Favorites") << true;
        QTest::newRow("two favourites") << QList<bool>{true, true} << QStringLiteral("Remove from Favorites") << false;
    }

    void favouritesFromTheMenu()
    {
        QFETCH(QList<bool>, before);
        QFETCH(QString, title);
        QFETCH(bool, after);
        Page page;
        LibraryStats &stats = page.host.stats();
        for (int i = 0; i < before.size(); ++i)
            stats.setFavorite(before[i], page.album.tracks[i].url());
        page.table()->selectRow(0);
        page.table()->selectionModel()->select(page.table()->model()->index(1, 0),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // Made after the flags and the selection are set. The click on row 1 lies inside the
        // selection, so the menu speaks for both rows.
        std::unique_ptr<QMenu> menu = page.view->makeContextMenu(page.cell(1));
        QAction *item = page.menuItem(menu, title);
        // A missing title fails with the titles the menu does have.
        QVERIFY2(item, qPrintable(page.menuTitles(page.cell(1)).join(", ")));
        item->trigger();
        QCOMPARE(stats.stats(page.album.tracks[0].url()).favorite, after);
        QCOMPARE(stats.stats(page.album.tracks[1].url()).favorite, after);
        // Favourites are written in the background, so the test waits, for up to five seconds,
        // before the Page goes away with its folder.
        QVERIFY(stats.waitForWrites(5000));
    }

    void tagEditorTakesOnlyMp3s()
    {
        Page page(4, {QStringLiteral("flac"), QStringLiteral("MP3")});
        // Track 1 is FLAC, track 2 an MP3 in capitals.
        QCOMPARE(
            page.menuTitles(page.cell(0)),
            (QStringList{"Play", "-", "Add to Favorites", "Edit Tags in Tagloom (disabled)", "-", "Show in Folder"}));
        // Nothing is selected yet, as the menu above was asked for by position; the toolbar's
        // action goes by the selection.
        QVERIFY(!page.view->editTagsAction()->isEnabled());
        page.table()->selectRow(0);
        QVERIFY2(!page.view->editTagsAction()->isEnabled(), "a FLAC selection can't be edited");
        page.table()->selectionModel()->select(page.table()->model()->index(1, 0),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // One MP3 in the selection is enough to allow editing, even with a FLAC file beside it.
        QVERIFY(page.view->editTagsAction()->isEnabled());

        std::unique_ptr<QMenu> menu = page.view->makeContextMenu(page.cell(1));
        QAction *edit = page.menuItem(menu, QStringLiteral("Edit Tags in Tagloom"));
        QVERIFY(edit->isEnabled());
        edit->trigger();
        QCOMPARE(page.host.sentToTagEditor.size(), 1);
        // Asks only that the MP3 is among the tracks sent. Dropping the other formats on the way
        // to the editor is tested with AppLibraryHost.
        QVERIFY(page.host.sentToTagEditor.constFirst().contains(page.album.tracks[1].url()));
        // Unlike tag editing this takes any format, so both selected files are revealed.
        page.menuItem(menu, QStringLiteral("Show in Folder"))->trigger();
        QCOMPARE(page.host.revealed.constFirst(),
                 (QStringList{page.album.tracks[0].url().toLocalFile(), page.album.tracks[1].url().toLocalFile()}));
    }

    // "Show in Folder" hands the file manager the album's and the tracks' very names, also where
    // a name is not UTF-8.
    void showInFolderHandsOverTheNamesBytes_data()
    {
        // Names are given as bytes because a name that isn't valid UTF-8 wouldn't survive an
        // ordinary conversion to QString.
        QTest::addColumn<QByteArray>("folder");
        QTest::addColumn<QByteArray>("file");
        // F6 and F3 are single letters in Latin-1 but invalid in UTF-8 at these places, so neither
        // the folder nor the file can be read as UTF-8.
        QTest::newRow("Latin-1 folder and file") << QByteArray("Bj\xf6rk") << QByteArray("J\xf3ga.mp3");
        QTest::newRow("Latin-1 file in a UTF-8 folder") << QByteArray("Bj\xc3\xb6rk") << QByteArray("\xe9t\xe9.mp3");
        QTest::newRow("UTF-8 throughout") << QByteArray("Bj\xc3\xb6rk") << QByteArray("J\xc3\xb3ga.mp3");
    }

    void showInFolderHandsOverTheNamesBytes()
    {
        QFETCH(QByteArray, folder);
        QFETCH(QByteArray, file);
        // Filled in while the Page is being built, as the host's folder is known only then, and
        // compared with below.
        QByteArray root;
        Page page([&](const QString &dir) {
            root = encodedPath(dir) + '/' + folder;
            LibraryAlbum album;
            // decodedPath() and fileUrl() carry the bytes through a QString and a URL in a form
            // that encodedPath() can turn back, which QUrl::fromLocalFile() on a plain text
            // wouldn't promise.
            album.folder = fileUrl(decodedPath(root));
            album.title = QStringLiteral("Homogenic");
            album.artist = QStringLiteral("Artist");
            LibraryTrack track;
            track.setUrl(fileUrl(decodedPath(root + '/' + file)));
            track.number = 1;
            track.title = QStringLiteral("Joga");
            track.duration = 300;
            track.format = QStringLiteral("MP3");
            album.tracks.append(track);
            return album;
        });
        QTest::mouseClick(page.view->findChild<QPushButton *>(QStringLiteral("showAlbumInFolder")), Qt::LeftButton);
        std::unique_ptr<QMenu> menu = page.view->makeContextMenu(page.cell(0));
        page.menuItem(menu, QStringLiteral("Show in Folder"))->trigger();
        // The first call comes from the header's button, the second from the menu.
        QCOMPARE(page.host.revealed.size(), 2);
        QCOMPARE(page.host.revealed.at(0).size(), 1);
        // Compared as bytes: two names that look alike as text could still be different files on
        // disk.
        QCOMPARE(encodedPath(page.host.revealed.at(0).first()), root);
        QCOMPARE(page.host.revealed.at(1).size(), 1);
        QCOMPARE(encodedPath(page.host.revealed.at(1).first()), root + '/' + file);
    }

    // Double-clicking a row plays that row; below the rows it must play nothing at all.
    void doubleClickPlays_data()
    {
        QTest::addColumn<int>("row");     // -1: the empty space below the rows
        QTest::addColumn<int>("playing"); // -1: nothing plays
        QTest::newRow("a row") << 5 << 5;
        QTest::newRow("empty space") << -1 << -1;
    }

    void doubleClickPlays()
    {
        QFETCH(int, row);
        QFETCH(int, playing);
        Page page;
        const QPoint point = row >= 0 ? page.cell(row) : page.emptySpace();
        // A double click as the window system delivers it: a click, then the second press.
        QTest::mouseClick(page.table()->viewport(), Qt::LeftButton, {}, point);
        QTest::mouseDClick(page.table()->viewport(), Qt::LeftButton, {}, point);
        // For the empty space it is enough that no item is current; the index has no meaning then
        // and isn't compared.
        QCOMPARE(page.host.player().currentItem().has_value(), playing >= 0);
        if (playing >= 0)
            QCOMPARE(page.host.player().index(), qsizetype(playing));
    }

    void numberCellPlaysItsTrack()
    {
        Page page;
        // A single click on the number is enough to play its track.
        QTest::mouseClick(page.table()->viewport(), Qt::LeftButton, {}, page.cell(4, AlbumTracksModel::NumberColumn));
        QCOMPARE(page.host.player().index(), qsizetype(4));
        QVERIFY(page.table()->model()->index(4, 0).data(AlbumTracksModel::PlayingRole).toBool());
        // The row above is looked at too, so a model that marked every row as playing would fail.
        QVERIFY(!page.table()->model()->index(3, 0).data(AlbumTracksModel::PlayingRole).toBool());
    }

    // The number is a play button to the keyboard and to a screen reader, as to the mouse; Return
    // plays the current row from any cell, the heart's too, whose Space stays its own.
    void keysAndPressActionPlay_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("plays");
        QTest::newRow("press action") << QStringLiteral("press") << int(AlbumTracksModel::NumberColumn) << true;
        QTest::newRow("Space on the number") << QStringLiteral("space") << int(AlbumTracksModel::NumberColumn) << true;
        QTest::newRow("Return on the number")
            << QStringLiteral("return") << int(AlbumTracksModel::NumberColumn) << true;
        QTest::newRow("Return on the title") << QStringLiteral("return") << int(AlbumTracksModel::TitleColumn) << true;
        QTest::newRow("Return on the heart")
            << QStringLiteral("return") << int(AlbumTracksModel::FavoriteColumn) << true;
        QTest::newRow("Enter on the time") << QStringLiteral("enter") << int(AlbumTracksModel::TimeColumn) << true;
        QTest::newRow("Space on the heart")
            << QStringLiteral("space") << int(AlbumTracksModel::FavoriteColumn) << false;
        QTest::newRow("Space on the title") << QStringLiteral("space") << int(AlbumTracksModel::TitleColumn) << false;
    }
    void keysAndPressActionPlay()
    {
        QFETCH(QString, how);
        QFETCH(int, column);
        QFETCH(bool, plays);
        Page page;
        QApplication::setActiveWindow(page.view.get());
        QVERIFY(QTest::qWaitForWindowActive(page.view.get()));
        QAccessibleInterface *table = QAccessible::queryAccessibleInterface(page.table());
        QVERIFY(table && table->tableInterface());
        // Rows count from 0 and tracks from 1, so row 4 is Track 5.
        QAccessibleInterface *number = table->tableInterface()->cellAt(4, AlbumTracksModel::NumberColumn);
        QVERIFY(number && number->actionInterface());
        QCOMPARE(number->text(QAccessible::Name), QStringLiteral("Play Track 5"));
        // Pressing is the number cell's only action; the general cell actions, such as selecting,
        // must not be offered beside it.
        QCOMPARE(number->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});

        page.table()->setFocus();
        // Keys act on the current cell, so the column decides what Space does while the row stays
        // the same.
        page.table()->setCurrentIndex(page.table()->model()->index(4, column));
        QVERIFY(page.table()->hasFocus());
        if (how == QLatin1String("press"))
            number->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        else if (how == QLatin1String("space"))
            QTest::keyClick(page.table(), Qt::Key_Space);
        else if (how == QLatin1String("return"))
            QTest::keyClick(page.table(), Qt::Key_Return);
        else
            QTest::keyClick(page.table(), Qt::Key_Enter, Qt::KeypadModifier);

        // Space on the heart or the title must leave the player without an item, not merely at
        // another track.
        QCOMPARE(page.host.player().currentItem().has_value(), plays);
        if (plays)
            QCOMPARE(page.host.player().index(), qsizetype(4));
        // The heart changes by its own key alone.
        const bool hearted = how == QLatin1String("space") && column == AlbumTracksModel::FavoriteColumn;
        // Also proves that Return on the heart plays without changing the favourite.
        QCOMPARE(page.host.stats().stats(page.album.tracks[4].url()).favorite, hearted);
        QVERIFY(page.host.stats().waitForWrites(5000));
    }

    // Tab into the tracks finds their first cell; when what plays moves the selection to another
    // row, the current cell keeps the person's column, so the arrows go on from there.
    void followedRowKeepsThePersonsColumn()
    {
        Page page;
        QApplication::setActiveWindow(page.view.get());
        QVERIFY(QTest::qWaitForWindowActive(page.view.get()));
        QTableView *table = page.table();
        // Presses Tab until the table has the focus. The limit of 40 ends the loop if the table
        // can't be reached, and the comparison after it then fails.
        for (int step = 0; step < 40 && QApplication::focusWidget() != table; ++step) {
            // While no widget has the focus, the first Tab goes to the page itself.
            QWidget *from = QApplication::focusWidget() ? QApplication::focusWidget() : page.view.get();
            QTest::keyClick(from, Qt::Key_Tab);
        }
        QCOMPARE(QApplication::focusWidget(), table);
        const auto cell = [table](int row, int column) { return table->model()->index(row, column); };
        QCOMPARE(table->currentIndex(), cell(0, AlbumTracksModel::NumberColumn));
        QTest::keyClick(table, Qt::Key_Right);
        QCOMPARE(table->currentIndex(), cell(0, AlbumTracksModel::TitleColumn));
        QTest::keyClick(table, Qt::Key_Return);
        // Return plays the row from the title's column and leaves the current cell there, which
        // the steps below build on.
        QCOMPARE(page.host.player().index(), qsizetype(0));

        // Moves on in the player, without touching the table, as happens when one track follows
        // another.
        page.host.player().next();
        QCOMPARE(page.host.player().index(), qsizetype(1));
        // The selection follows to the new row, and the current cell goes with it but stays in the
        // title's column.
        QCOMPARE(table->selectionModel()->selectedRows().value(0).row(), 1);
        QCOMPARE(table->currentIndex(), cell(1, AlbumTracksModel::TitleColumn));
        // Down starts from the followed row: from row 1 to row 2, not from row 0 where the last
        // key was pressed.
        QTest::keyClick(table, Qt::Key_Down);
        QCOMPARE(table->currentIndex(), cell(2, AlbumTracksModel::TitleColumn));
    }

    // Hovering any cell of a row brings up its heart, a click there makes the track a favourite,
    // and leaving the table hides the heart again.
    void heartShowsOnTheHoveredRowAndToggles()
    {
        Page page;
        QCOMPARE(page.view->heartOpacity(2), 0.0);
        QTest::mouseMove(page.table()->viewport(), page.cell(2, AlbumTracksModel::ArtistColumn));
        // The hovered row is known by its track's URL, not by its number.
        QCOMPARE(page.view->hover().id(), std::optional<QUrl>(page.album.tracks[2].url()));
        // Already at its full value, without a wait, because animations are off.
        QCOMPARE(page.view->heartOpacity(2), 1.0);
        QCOMPARE(page.view->heartOpacity(3), 0.0);

        QTest::mouseClick(page.table()->viewport(), Qt::LeftButton, {}, page.cell(2, AlbumTracksModel::FavoriteColumn));
        QVERIFY(page.host.stats().stats(page.album.tracks[2].url()).favorite);
        const QModelIndex heart = page.table()->model()->index(2, AlbumTracksModel::FavoriteColumn);
        // Once the track is a favourite, the text names what the next press would do, which is the
        // opposite of what the click just did.
        QCOMPARE(heart.data(Qt::AccessibleTextRole).toString(), QStringLiteral("Remove Track 3 from Favorites"));

        // Leaving the table clears the hovered row.
        QEvent leave(QEvent::Leave);
        // Sent to the viewport, the widget that gets the table's mouse events.
        QCoreApplication::sendEvent(page.table()->viewport(), &leave);
        QCOMPARE(page.view->hover().id(), std::nullopt);
        // Zero even though track 3 is a favourite by now: this value follows the pointer alone.
        QCOMPARE(page.view->heartOpacity(2), 0.0);
        QVERIFY(page.host.stats().waitForWrites(5000));
    }

    // A heart bounces once each time its track's favourite flag changes, whoever changed it; a
    // write that leaves a flag as it was, and the other rows, stay still. Track 3 (row 2) may be a
    // favourite beforehand.
    void heartBouncesWhenTheFlagChanges_data()
    {
        QTest::addColumn<bool>("favoriteBefore");
        QTest::addColumn<QList<int>>("changedRows");
        QTest::addColumn<bool>("setTo");
        QTest::addColumn<QList<int>>("bouncingRows");
        QTest::newRow("made a favourite") << false << QList<int>{2} << true << QList<int>{2};
        QTest::newRow("no longer a favourite") << true << QList<int>{2} << false << QList<int>{2};
        // Writing the value a flag already has is no change, so no row may bounce.
        QTest::newRow("set to what it was") << true << QList<int>{2} << true << QList<int>{};
        // Row 2 is a favourite beforehand, so setting rows 1, 2 and 3 changes only 1 and 3.
        QTest::newRow("a selection, one already a favourite")
            << true << QList<int>{1, 2, 3} << true << QList<int>{1, 3};
    }

    void heartBouncesWhenTheFlagChanges()
    {
        QFETCH(bool, favoriteBefore);
        QFETCH(QList<int>, changedRows);
        QFETCH(bool, setTo);
        QFETCH(QList<int>, bouncingRows);
        Page page;
        LibraryStats &stats = page.host.stats();
        // Done and written while animations are still off, so this change can't start a bounce
        // that would be counted later.
        if (favoriteBefore) {
            stats.setFavorite(true, page.album.tracks[2].url());
            QVERIFY(stats.waitForWrites(5000));
        }
        QVERIFY(!page.view->isHeartBouncing(2));
        Animations::setEnabled(true);
        // Turns animations off again even when a failed check leaves the test early; the tests
        // that follow expect hearts at full opacity at once.
        const auto animationsOff = qScopeGuard([] { Animations::setEnabled(false); });

        // One row goes through the call for a single track, several through the call for a list,
        // so both ways of changing a flag are covered.
        if (changedRows.size() == 1) {
            stats.setFavorite(setTo, page.album.tracks[changedRows.first()].url());
        } else {
            QList<QUrl> tracks;
            for (int row : changedRows)
                tracks.append(page.album.tracks[row].url());
            stats.setFavorite(setTo, tracks);
        }
        // Goes through every row, so a heart that bounces without a change is noticed as well as
        // one that fails to.
        for (int row = 0; row < page.album.tracks.size(); ++row)
            QVERIFY2(page.view->isHeartBouncing(row) == bouncingRows.contains(row), qPrintable(QString::number(row)));
        // Each swells and settles back to its size, once: the bounces are stepped by hand through
        // their middle and to their end.
        const QList<QVariantAnimation *> running =
            page.view->findChildren<QVariantAnimation *>(QStringLiteral("heartBounce"));
        // One animation per bouncing heart, so none was started twice for the same row.
        QCOMPARE(running.size(), bouncingRows.size());
        // Setting the time by hand makes the result independent of the clock and of how busy the
        // machine is.
        for (QVariantAnimation *bounce : running)
            bounce->setCurrentTime(bounce->duration() / 2);
        // Halfway through, the heart has to be clearly larger than its normal size of 1.0.
        for (int row : std::as_const(bouncingRows))
            QVERIFY2(page.view->heartScale(row) > 1.2, qPrintable(QString::number(row)));
        // Reaching the full duration ends the animation, after which the row no longer counts as
        // bouncing.
        for (QVariantAnimation *bounce : running)
            bounce->setCurrentTime(bounce->duration());
        for (int row : std::as_const(bouncingRows)) {
            QVERIFY(!page.view->isHeartBouncing(row));
            QCOMPARE(page.view->heartScale(row), 1.0);
        }
        QVERIFY(stats.waitForWrites(5000));
        // The writes' own answers, back from the file, change no flag and start no second bounce.
        for (int row = 0; row < page.album.tracks.size(); ++row)
            QVERIFY2(!page.view->isHeartBouncing(row), qPrintable(QString::number(row)));
    }

    // The heart is a check box to the keyboard and to assistive tools: Space on the current heart
    // flips it as a click does, and the cell tells whether it is checked.
    void heartAnswersTheKeyboard()
    {
        Page page;
        const QModelIndex heart = page.table()->model()->index(2, AlbumTracksModel::FavoriteColumn);
        QAccessibleInterface *table = QAccessible::queryAccessibleInterface(page.table());
        QVERIFY(table && table->tableInterface());
        // Fetched once and asked again after each key press, so it has to report the present state
        // of the cell, not the one at the time it was fetched.
        QAccessibleInterface *cell = table->tableInterface()->cellAt(2, AlbumTracksModel::FavoriteColumn);
        QVERIFY(cell);
        QVERIFY(cell->state().checkable);
        QVERIFY(!cell->state().checked);

        page.table()->setFocus();
        page.table()->setCurrentIndex(heart);
        QTest::keyClick(page.table(), Qt::Key_Space);
        QVERIFY(page.host.stats().stats(page.album.tracks[2].url()).favorite);
        QVERIFY(cell->state().checked);
        QCOMPARE(cell->text(QAccessible::Name), QStringLiteral("Remove Track 3 from Favorites"));
        // The second press takes the favourite back, so Space flips the flag and doesn't just set
        // it.
        QTest::keyClick(page.table(), Qt::Key_Space);
        QVERIFY(!page.host.stats().stats(page.album.tracks[2].url()).favorite);
        // Space on another column selects, as in any table.
        page.table()->setCurrentIndex(page.table()->model()->index(4, AlbumTracksModel::TitleColumn));
        // The current cell is in the title's column now, so the favourite of its track must stay
        // unset.
        QTest::keyClick(page.table(), Qt::Key_Space);
        QVERIFY(!page.host.stats().stats(page.album.tracks[4].url()).favorite);
        QVERIFY(page.host.stats().waitForWrites(5000));
    }

    // A screen reader's toggle action on a heart sets and clears the favourite as a click does;
    // on any other cell it selects the row, as in any table.
    void heartAnswersTheToggleAction()
    {
        Page page;
        QAccessibleInterface *table = QAccessible::queryAccessibleInterface(page.table());
        QVERIFY(table && table->tableInterface());
        QAccessibleInterface *heart = table->tableInterface()->cellAt(2, AlbumTracksModel::FavoriteColumn);
        QVERIFY(heart && heart->actionInterface());
        // The cell stays a cell within the table's structure; that it can be checked is told by
        // its state and its toggle action.
        QCOMPARE(heart->role(), QAccessible::Cell);
        QVERIFY(heart->state().checkable);
        QVERIFY(heart->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
        // Starts without a selection, so the check after the toggle can show that the heart's
        // action selects nothing.
        page.table()->clearSelection();

        heart->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY(page.host.stats().stats(page.album.tracks[2].url()).favorite);
        QVERIFY(heart->state().checked);
        QCOMPARE(heart->text(QAccessible::Name), QStringLiteral("Remove Track 3 from Favorites"));
        QVERIFY(page.view->selection().isEmpty());
        // A second toggle clears the flag, and the cell's checked state follows.
        heart->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY(!page.host.stats().stats(page.album.tracks[2].url()).favorite);
        QVERIFY(!heart->state().checked);

        QAccessibleInterface *title = table->tableInterface()->cellAt(4, AlbumTracksModel::TitleColumn);
        QVERIFY(title && title->actionInterface());
        QVERIFY(!title->state().checkable);
        title->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        // The same action on a title selects exactly that row, and the selection is told by the
        // tracks' URLs.
        QCOMPARE(page.view->selection(), QSet<QUrl>{page.album.tracks[4].url()});
        QVERIFY(!page.host.stats().stats(page.album.tracks[4].url()).favorite);
        QVERIFY(page.host.stats().waitForWrites(5000));
    }

    void playCountCells()
    {
        Page page;
        LibraryStats &stats = page.host.stats();
        // Recorded in the stats directly, without playing anything; the table's cell must show it
        // at once.
        stats.recordPlay(page.album.tracks[0].url());
        const QModelIndex plays = page.table()->model()->index(0, AlbumTracksModel::PlaysColumn);
        QCOMPARE(plays.data().toString(), QStringLiteral("1"));
        QCOMPARE(plays.data(Qt::AccessibleTextRole).toString(), QStringLiteral("Played once"));
        const QModelIndex never = page.table()->model()->index(1, AlbumTracksModel::PlaysColumn);
        // A track that was never played has an empty cell, not a 0.
        QCOMPARE(never.data().toString(), QString());
        QVERIFY(stats.waitForWrites(5000));
    }

    void backAction()
    {
        Page page;
        // The order counts, because the list is compared as a whole: back first, then tag editing.
        QCOMPARE(page.view->toolbarActions(), (QList<QAction *>{page.view->backAction(), page.view->editTagsAction()}));
        page.view->backAction()->trigger();
        QCOMPARE(page.backs, 1);
    }

    // Alt+Left and Backspace go back as "Back to Library" does; a text field keeps its Backspace.
    void backKeys_data()
    {
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<bool>("inTextField");
        QTest::addColumn<int>("backs");
        QTest::newRow("Alt+Left") << QKeySequence(Qt::ALT | Qt::Key_Left) << false << 1;
        QTest::newRow("Backspace") << QKeySequence(Qt::Key_Backspace) << false << 1;
        // In a text field the key belongs to the text, so the page must not go back.
        QTest::newRow("Backspace in a text field") << QKeySequence(Qt::Key_Backspace) << true << 0;
    }

    void backKeys()
    {
        QFETCH(QKeySequence, keys);
        QFETCH(bool, inTextField);
        QFETCH(int, backs);
        Page page;
        // A field placed inside the page, so that the page's own keys could reach it. The page is
        // its parent and deletes it.
        auto *field = new QLineEdit(QStringLiteral("text"), page.view.get());
        field->show();
        page.view->activateWindow();
        // Key sequences act as shortcuts only in an active window.
        QVERIFY(QTest::qWaitForWindowActive(page.view.get()));
        // The cast gives both branches of the conditional one pointer type.
        QWidget *target = inTextField ? static_cast<QWidget *>(field) : page.table();
        target->setFocus();
        QTest::keySequence(target, keys);
        QCOMPARE(page.backs, backs);
        // The cursor stands at the end of "text", so Backspace in the field leaves "tex". In the
        // other rows the field is unchanged, which shows that the key went to the page.
        QCOMPARE(field->text(), inTextField ? QStringLiteral("tex") : QStringLiteral("text"));
    }
};

QTEST_MAIN(LibraryAlbumViewTest)
#include "tst_libraryalbumview.moc"
