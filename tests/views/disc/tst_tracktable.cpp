#include "views/disc/TrackTable.h"

#include "playback/PlayerModel.h"
#include "support/DiscScreenModel.h"

#include <QAccessible>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>

using namespace ripwell;
using ripwell::testsupport::DiscScreenModel;

namespace {

using Model = TrackTableModel;

// A track table in a window over a model with a four-track disc.
struct Table {
    DiscScreenModel fixture;
    AppModel &app = fixture.make();
    TrackTable *table = nullptr;

    Table()
    {
        fixture.insert(DiscScreenModel::disc(4));
        table = new TrackTable(app);
        table->resize(800, 400);
        table->show();
    }
    ~Table() { delete table; }

    Model &model() const { return *table->tableModel(); }
    QModelIndex cell(qint64 number, int column) const { return model().index(model().rowOf(number), column); }
    StatusCellContent status(qint64 number) const
    {
        return cell(number, Model::StatusColumn).data(Model::StatusCellRole).value<StatusCellContent>();
    }
    void send(const QList<RipEvent> &events) { fixture.engine.send(events); }
};

// A track table after a button in one window, so that the focus comes into it by Tab, with a
// four-track disc; `ripping`: track 1 is saved and track 2 being read.
struct TabbedTable {
    DiscScreenModel fixture;
    AppModel &app = fixture.make();
    QWidget window;
    QPushButton *before = new QPushButton(QStringLiteral("Before"), &window);
    TrackTable *table = nullptr;

    explicit TabbedTable(bool ripping)
    {
        fixture.insert(DiscScreenModel::disc(4));
        table = new TrackTable(app, &window);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(before);
        layout->addWidget(table);
        window.resize(800, 400);
        window.show();
        QApplication::setActiveWindow(&window);
        if (ripping) {
            app.setIncludedTracks({1, 2});
            fixture.startRip();
            fixture.engine.send({RipEvent::TrackStarted{1, RipPhase::encoding},
                                 RipEvent::TrackFinished{1, fixture.savedFile(1), std::nullopt},
                                 RipEvent::TrackStarted{2, RipPhase::reading}});
        }
    }

    QTableView *view() const { return table->view(); }
    QModelIndex cell(int row, int column) const { return table->tableModel()->index(row, column); }
    QAccessibleInterface *accessibleCell(int row, int column) const
    {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(view());
        return accessible && accessible->tableInterface() ? accessible->tableInterface()->cellAt(row, column) : nullptr;
    }
    // Tab from the button before the table.
    bool tabIn()
    {
        before->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(before, Qt::Key_Tab);
        return view()->hasFocus();
    }
};

} // namespace

class TestTrackTable : public QObject {
    Q_OBJECT

private slots:
    void noDiscShowsHeadersAndNoRows()
    {
        DiscScreenModel fixture;
        AppModel &app = fixture.make();
        TrackTable table(app);
        QCOMPARE(table.tableModel()->rowCount(), 0);
        const QStringList headers{QString(),
                                  QStringLiteral("#"),
                                  QStringLiteral("Title"),
                                  QStringLiteral("Artist"),
                                  QStringLiteral("Time"),
                                  QStringLiteral("Status")};
        for (int column = 0; column < headers.size(); ++column)
            QCOMPARE(table.tableModel()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(),
                     headers[column]);
        QVERIFY(!table.view()->isSortingEnabled());
        QVERIFY(!table.view()->alternatingRowColors());
        QCOMPARE(table.view()->horizontalHeader()->sectionSize(Model::IncludeColumn), 36);
        QCOMPARE(table.view()->horizontalHeader()->sectionSize(Model::TimeColumn), 52);
    }

    // A larger font widens the fixed columns where their title or the widest track time under an
    // hour would not fit; at the usual font they keep their widths (above).
    void fixedColumnsWidenForALargerFont()
    {
        Table t;
        QTableView *view = t.table->view();
        QFont font = view->font();
        font.setPixelSize(20);
        view->setFont(font);
        QHeaderView *header = view->horizontalHeader();
        const int headerMargin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        const int cellMargin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        const int time = header->sectionSize(Model::TimeColumn);
        QVERIFY2(time >= header->fontMetrics().horizontalAdvance(QStringLiteral("Time")) + 2 * headerMargin,
                 qPrintable(QString::number(time)));
        QVERIFY2(time >= view->fontMetrics().horizontalAdvance(QStringLiteral("59:59")) + 2 * cellMargin,
                 qPrintable(QString::number(time)));
        QVERIFY(header->sectionSize(Model::IncludeColumn) >= 36);
        QVERIFY(header->sectionSize(Model::NumberColumn) >= 36);
    }

    // The time column is sized for the widest time under an hour: a longer track's time may be
    // cut, and hovering shows it whole; one under an hour has no tooltip.
    void aTimeTheColumnCutsShowsWholeOnHover_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("whole");
        QTest::newRow("under an hour") << 59.0 * 60 + 59 << QString();
        QTest::newRow("an hour and a quarter") << 75.0 * 60 + 4 << QStringLiteral("1:15:04");
        QTest::newRow("the longest a disc holds") << 79.0 * 60 + 57 << QStringLiteral("1:19:57");
    }

    void aTimeTheColumnCutsShowsWholeOnHover()
    {
        QFETCH(double, seconds);
        QFETCH(QString, whole);
        DiscScreenModel fixture;
        AppModel &app = fixture.make();
        fixture.insert(DiscScreenModel::disc(2, seconds));
        TrackTable table(app);
        table.resize(800, 400);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        const QModelIndex time = table.tableModel()->index(0, Model::TimeColumn);
        const QString tip = time.data(Qt::ToolTipRole).toString();
        if (whole.isEmpty()) {
            QVERIFY2(tip.isEmpty(), qPrintable(tip));
            return;
        }
        QCOMPARE(time.data(Qt::DisplayRole).toString(), whole);
        QVERIFY2(tip.contains(whole), qPrintable(tip));
    }

    void ripUpdatesOnlyTheRowsItRips()
    {
        Table t;
        t.app.setIncludedTracks({1, 3});
        QSignalSpy resets(&t.model(), &QAbstractItemModel::modelReset);
        t.fixture.startRip();
        QCOMPARE(t.status(1).text, QStringLiteral("Waiting"));
        QCOMPARE(t.status(2).kind, StatusCellContent::Kind::empty);

        t.send({RipEvent::TrackStarted{1, RipPhase::encoding}, RipEvent::Progress{1, 1.01, 100, 1000}});
        QCOMPARE(t.status(1).kind, StatusCellContent::Kind::progress);
        QCOMPARE(t.status(1).text, QStringLiteral("101%"));
        QCOMPARE(t.status(1).barValue, 1.0);

        t.send({RipEvent::TrackFinished{1, t.fixture.savedFile(1), true}, RipEvent::TrackStarted{3, RipPhase::encoding},
                RipEvent::TrackFinished{3, t.fixture.savedFile(3), false},
                RipEvent::Finished{t.fixture.albumFolder()}});
        t.fixture.engine.finish(t.app.rip());
        QCOMPARE(t.status(1).text, QStringLiteral("Verified"));
        QCOMPARE(t.status(3).text, QStringLiteral("Reads differed"));
        QVERIFY(!t.cell(3, Model::StatusColumn).data(Qt::ToolTipRole).toString().isEmpty());
        QCOMPARE(t.status(2).kind, StatusCellContent::Kind::empty);
        QCOMPARE(t.status(4).kind, StatusCellContent::Kind::empty);
        QCOMPARE(resets.size(), 0);

        // Dismissing the summary empties every status cell.
        t.app.rip().reset();
        for (qint64 n = 1; n <= 4; ++n)
            QCOMPARE(t.status(n).kind, StatusCellContent::Kind::empty);
    }

    void includeBoxes()
    {
        Table t;
        const QModelIndex box = t.cell(2, Model::IncludeColumn);
        QCOMPARE(box.data(Qt::AccessibleTextRole).toString(), QStringLiteral("Include track 2"));
        QCOMPARE(box.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        // A click anywhere in the cell switches it.
        const QRect rect = t.table->view()->visualRect(box);
        QTest::mouseClick(t.table->view()->viewport(), Qt::LeftButton, {}, rect.topLeft() + QPoint(2, 2));
        QVERIFY(!t.app.includedTracks().contains(2));
        // A double-click on the box switches it and plays nothing.
        QTest::mouseDClick(t.table->view()->viewport(), Qt::LeftButton, {}, rect.center());
        QVERIFY(!t.app.player().currentItem());
        t.table->toggleIncluded(2, true);
        QVERIFY(t.app.includedTracks().contains(2));

        t.fixture.startRip();
        QVERIFY(!t.model().flags(box).testFlag(Qt::ItemIsEnabled));
        QTest::mouseClick(t.table->view()->viewport(), Qt::LeftButton, {}, rect.center());
        QVERIFY(t.app.includedTracks().contains(2));
    }

    // A screen reader's toggle action on an include box switches the track, as a click does.
    void includeBoxAnswersTheToggleAction()
    {
        Table t;
        QAccessibleInterface *table = QAccessible::queryAccessibleInterface(t.table->view());
        QVERIFY(table && table->tableInterface());
        QAccessibleInterface *box = table->tableInterface()->cellAt(t.model().rowOf(3), Model::IncludeColumn);
        QVERIFY(box && box->actionInterface());
        QVERIFY(box->state().checkable);
        QVERIFY(box->state().checked);
        box->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY(!t.app.includedTracks().contains(3));
        QVERIFY(!box->state().checked);
        box->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY(t.app.includedTracks().contains(3));
        QVERIFY(!box->state().disabled);

        // During a rip the box is dimmed and refuses toggling: it reads as disabled.
        t.fixture.startRip();
        QVERIFY(box->state().disabled);
        box->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY(t.app.includedTracks().contains(3));
    }

    void titleAndArtistEdits()
    {
        Table t;
        QVERIFY(t.model().setData(t.cell(2, Model::TitleColumn), QStringLiteral("Two"), Qt::EditRole));
        QCOMPARE(t.app.album().track(2)->title, QStringLiteral("Two"));

        // An empty track artist shows the album's, dimmed, as a plain hint.
        AlbumInfo album = t.app.album();
        album.artist = QStringLiteral("<b>Band</b>");
        t.app.setAlbum(album);
        QCOMPARE(t.cell(2, Model::ArtistColumn).data(Model::PlaceholderRole).toString(), QStringLiteral("<b>Band</b>"));
        album.artist.clear();
        t.app.setAlbum(album);
        QCOMPARE(t.cell(2, Model::ArtistColumn).data(Model::PlaceholderRole).toString(),
                 QStringLiteral("Unknown Artist"));

        // A track the album has no entry for drops the edit.
        album.tracks.removeIf([](const TrackInfo &track) { return track.number == 4; });
        t.app.setAlbum(album);
        QVERIFY(!t.model().setData(t.cell(4, Model::TitleColumn), QStringLiteral("Lost"), Qt::EditRole));
        QCOMPARE(t.app.album(), album);
        QCOMPARE(t.cell(4, Model::TitleColumn).data(Qt::DisplayRole).toString(), QString());

        // During a rip the cells take no edits.
        t.fixture.startRip();
        QVERIFY(!t.model().flags(t.cell(1, Model::TitleColumn)).testFlag(Qt::ItemIsEditable));
        QVERIFY(t.model().flags(t.cell(1, Model::TitleColumn)).testFlag(Qt::ItemIsEnabled));
    }

    // Assistive tools read a title or artist cell by what it shows, the column as its description.
    void cellsReadAsTheirText()
    {
        Table t;
        QVERIFY(t.model().setData(t.cell(2, Model::TitleColumn), QStringLiteral("Two"), Qt::EditRole));
        AlbumInfo album = t.app.album();
        album.artist = QStringLiteral("Band");
        t.app.setAlbum(album);
        QTableView *view = t.table->findChild<QTableView *>();
        QVERIFY(view);
        QAccessibleInterface *table = QAccessible::queryAccessibleInterface(view);
        QVERIFY(table && table->tableInterface());
        const auto cell = [&](qint64 number, int column) {
            return table->tableInterface()->cellAt(t.model().rowOf(number), column);
        };
        QCOMPARE(cell(2, Model::TitleColumn)->text(QAccessible::Name), QStringLiteral("Two"));
        QCOMPARE(cell(2, Model::TitleColumn)->text(QAccessible::Description), QStringLiteral("Title"));
        // An empty cell reads as the hint it shows.
        QVERIFY(t.model().setData(t.cell(3, Model::TitleColumn), QString(), Qt::EditRole));
        QCOMPARE(cell(3, Model::TitleColumn)->text(QAccessible::Name), QStringLiteral("Title"));
        QCOMPARE(cell(3, Model::ArtistColumn)->text(QAccessible::Name), QStringLiteral("Band"));
        QCOMPARE(cell(3, Model::ArtistColumn)->text(QAccessible::Description), QStringLiteral("Artist"));
    }

    // A screen reader sets an open title editor's whole text at once; the track takes it.
    void editorTakesTextSetByAssistiveTools()
    {
        Table t;
        QTableView *view = t.table->view();
        const QModelIndex title = t.cell(2, Model::TitleColumn);
        view->setCurrentIndex(title);
        view->edit(title);
        auto *editor = qobject_cast<QLineEdit *>(view->indexWidget(title));
        if (!editor)
            editor = view->viewport()->findChild<QLineEdit *>();
        QVERIFY(editor);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(editor);
        QVERIFY(accessible && accessible->editableTextInterface());
        accessible->editableTextInterface()->replaceText(0, accessible->textInterface()->characterCount(),
                                                         QStringLiteral("Opening"));
        QCOMPARE(t.app.album().track(2)->title, QStringLiteral("Opening"));
    }

    void playingRow()
    {
        Table t;
        QCOMPARE(t.model().playingTrackNumber(), std::nullopt);
        t.app.playDisc(4);
        QCOMPARE(t.model().playingTrackNumber(), std::optional<qint64>(4));
        QVERIFY(t.cell(4, Model::NumberColumn).data(Model::IsCurrentRole).toBool());
        QCOMPARE(t.cell(4, Model::NumberColumn).data(Qt::AccessibleTextRole).toString(), QStringLiteral("Now playing"));
        QCOMPARE(t.cell(3, Model::NumberColumn).data(Qt::AccessibleTextRole).toString(),
                 QStringLiteral("Play track 3"));
        // The table's selection follows playback.
        QCOMPARE(t.table->view()->selectionModel()->selectedRows().value(0).row(), t.model().rowOf(4));
    }

    // The number is a play button to the keyboard and to a screen reader, as to the mouse; Return
    // plays the current row from any cell. During a rip (track 1 saved, track 2 being read) only a
    // saved file plays, as with a click.
    void keysAndPressActionPlay_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<qint64>("track");
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("ripping");
        QTest::addColumn<bool>("plays");
        QTest::newRow("press action") << QStringLiteral("press") << qint64(3) << int(Model::NumberColumn) << false
                                      << true;
        QTest::newRow("Space on the number")
            << QStringLiteral("space") << qint64(3) << int(Model::NumberColumn) << false << true;
        QTest::newRow("Return on the number")
            << QStringLiteral("return") << qint64(3) << int(Model::NumberColumn) << false << true;
        QTest::newRow("Return on the title")
            << QStringLiteral("return") << qint64(3) << int(Model::TitleColumn) << false << true;
        QTest::newRow("Enter on the include box")
            << QStringLiteral("enter") << qint64(4) << int(Model::IncludeColumn) << false << true;
        QTest::newRow("Space on the title selects")
            << QStringLiteral("space") << qint64(3) << int(Model::TitleColumn) << false << false;
        QTest::newRow("ripping: press on a saved track")
            << QStringLiteral("press") << qint64(1) << int(Model::NumberColumn) << true << true;
        QTest::newRow("ripping: Return on a saved track")
            << QStringLiteral("return") << qint64(1) << int(Model::StatusColumn) << true << true;
        QTest::newRow("ripping: press on the disc")
            << QStringLiteral("press") << qint64(3) << int(Model::NumberColumn) << true << false;
        QTest::newRow("ripping: Return on the disc")
            << QStringLiteral("return") << qint64(2) << int(Model::TitleColumn) << true << false;
        QTest::newRow("ripping: Space on the disc's number")
            << QStringLiteral("space") << qint64(3) << int(Model::NumberColumn) << true << false;
    }
    void keysAndPressActionPlay()
    {
        QFETCH(QString, how);
        QFETCH(qint64, track);
        QFETCH(int, column);
        QFETCH(bool, ripping);
        QFETCH(bool, plays);
        Table t;
        QApplication::setActiveWindow(t.table);
        QVERIFY(QTest::qWaitForWindowActive(t.table));
        if (ripping) {
            t.app.setIncludedTracks({1, 2});
            t.fixture.startRip();
            t.send({RipEvent::TrackStarted{1, RipPhase::encoding},
                    RipEvent::TrackFinished{1, t.fixture.savedFile(1), std::nullopt},
                    RipEvent::TrackStarted{2, RipPhase::reading}});
            QVERIFY(t.app.rip().isRunning());
        }
        QTableView *view = t.table->view();
        QAccessibleInterface *table = QAccessible::queryAccessibleInterface(view);
        QVERIFY(table && table->tableInterface());
        QAccessibleInterface *number = table->tableInterface()->cellAt(t.model().rowOf(track), Model::NumberColumn);
        QVERIFY(number && number->actionInterface());
        QCOMPARE(number->text(QAccessible::Name), QStringLiteral("Play track %1").arg(track));
        QCOMPARE(number->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});

        view->setFocus();
        view->setCurrentIndex(t.cell(track, column));
        QVERIFY(view->hasFocus());
        if (how == QLatin1String("press"))
            number->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        else if (how == QLatin1String("space"))
            QTest::keyClick(view, Qt::Key_Space);
        else if (how == QLatin1String("return"))
            QTest::keyClick(view, Qt::Key_Return);
        else
            QTest::keyClick(view, Qt::Key_Enter, Qt::KeypadModifier);

        QCOMPARE(t.app.player().currentItem().has_value(), plays);
        if (plays) {
            const QUrl expected = ripping ? t.fixture.savedFile(track) : t.app.disc()->tracks[track - 1].fileURL;
            QCOMPARE(t.app.player().currentItem()->url, expected);
        }
        // A key that pressed nothing leaves the include box as it was.
        QVERIFY(t.app.includedTracks().contains(4) || ripping);
    }

    // Tab into the table finds a cell a person can use, and the arrows, Home and End go on from
    // it: during a rip the include boxes are fixed, so the focus starts on the first number, as
    // it does when the selection followed a saved track that plays before the table had the focus.
    void keysWalkTheCells_data()
    {
        QTest::addColumn<bool>("ripping");
        QTest::addColumn<bool>("savedTrackPlays");
        QTest::addColumn<QList<int>>("keys"); // after Tab
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        const int include = Model::IncludeColumn;
        const int number = Model::NumberColumn;
        const int status = Model::StatusColumn;
        QTest::newRow("Tab finds the include box") << false << false << QList<int>{} << 0 << include;
        QTest::newRow("Down from the include box") << false << false << QList<int>{Qt::Key_Down} << 1 << include;
        QTest::newRow("ripping: Tab finds the number") << true << false << QList<int>{} << 0 << number;
        QTest::newRow("ripping: Down, Down") << true << false << QList<int>{Qt::Key_Down, Qt::Key_Down} << 2 << number;
        QTest::newRow("ripping: End") << true << false << QList<int>{Qt::Key_End} << 0 << status;
        QTest::newRow("ripping: End, Home") << true << false << QList<int>{Qt::Key_End, Qt::Key_Home} << 0 << number;
        QTest::newRow("ripping: Left stays off the include box")
            << true << false << QList<int>{Qt::Key_Left} << 0 << number;
        QTest::newRow("ripping, a saved track plays: Tab") << true << true << QList<int>{} << 0 << number;
        QTest::newRow("ripping, a saved track plays: Down, Up")
            << true << true << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Up} << 1 << number;
    }
    void keysWalkTheCells()
    {
        QFETCH(bool, ripping);
        QFETCH(bool, savedTrackPlays);
        QFETCH(QList<int>, keys);
        QFETCH(int, row);
        QFETCH(int, column);
        TabbedTable t(ripping);
        QVERIFY(QTest::qWaitForWindowActive(&t.window));
        QCOMPARE(t.app.rip().isRunning(), ripping);
        if (savedTrackPlays) {
            // A screen reader's press on the saved track's number, the table not yet focused.
            QAccessibleInterface *saved = t.accessibleCell(0, Model::NumberColumn);
            QVERIFY(saved && saved->actionInterface());
            saved->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            QVERIFY(t.app.player().currentItem());
            QCOMPARE(t.view()->selectionModel()->selectedRows().value(0).row(), 0);
        }
        QVERIFY(t.tabIn());
        for (int key : std::as_const(keys))
            QTest::keyClick(t.view(), Qt::Key(key));
        QCOMPARE(t.view()->currentIndex(), t.cell(row, column));
        // A screen reader meets that cell as the focus, one it can use.
        QAccessibleInterface *table = QAccessible::queryAccessibleInterface(t.view());
        QAccessibleInterface *focused = table->focusChild();
        QVERIFY(focused);
        QCOMPARE(focused, t.accessibleCell(row, column));
        QVERIFY(focused->state().focused);
        QVERIFY(!focused->state().disabled);
    }

    // During a rip a saved track plays by its keys, reached from Tab: Return on its row, Space on
    // its number; the track being read plays nothing.
    void ripKeysPlayASavedTrack()
    {
        TabbedTable t(true);
        QVERIFY(QTest::qWaitForWindowActive(&t.window));
        QVERIFY(t.tabIn());
        QTest::keyClick(t.view(), Qt::Key_Down);
        QTest::keyClick(t.view(), Qt::Key_Return);
        QVERIFY(!t.app.player().currentItem());
        QTest::keyClick(t.view(), Qt::Key_Up);
        QTest::keyClick(t.view(), Qt::Key_Space);
        QVERIFY(t.app.player().currentItem());
        QCOMPARE(t.app.player().currentItem()->url, t.fixture.savedFile(1));
    }

    // The selection follows what plays into another row in the column the person was in.
    void followedRowKeepsThePersonsColumn()
    {
        TabbedTable t(false);
        QVERIFY(QTest::qWaitForWindowActive(&t.window));
        QVERIFY(t.tabIn());
        QTest::keyClick(t.view(), Qt::Key_Right);
        QTest::keyClick(t.view(), Qt::Key_Right);
        QCOMPARE(t.view()->currentIndex(), t.cell(0, Model::TitleColumn));
        t.app.playDisc(3);
        QCOMPARE(t.view()->selectionModel()->selectedRows().value(0).row(), 2);
        QCOMPARE(t.view()->currentIndex(), t.cell(2, Model::TitleColumn));
        QTest::keyClick(t.view(), Qt::Key_Down);
        QCOMPARE(t.view()->currentIndex(), t.cell(3, Model::TitleColumn));
    }

    // Return in an open title field ends the edit, keeping the text: it plays nothing.
    void returnInAnEditorCommitsAndPlaysNothing()
    {
        Table t;
        QApplication::setActiveWindow(t.table);
        QVERIFY(QTest::qWaitForWindowActive(t.table));
        QTableView *view = t.table->view();
        const QModelIndex title = t.cell(2, Model::TitleColumn);
        view->setFocus();
        view->setCurrentIndex(title);
        QTest::keyClick(view, Qt::Key_F2);
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("Intro"));
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(QApplication::focusWidget(), view);
        QCOMPARE(t.app.album().track(2)->title, QStringLiteral("Intro"));
        QVERIFY(!t.app.player().currentItem());
        // Back on the row, Return plays it.
        QTest::keyClick(view, Qt::Key_Return);
        QVERIFY(t.app.player().currentItem());
        QCOMPARE(t.app.player().currentItem()->url, t.app.disc()->tracks[1].fileURL);
    }

    void doubleClickPlaysTheSavedFileOrTheDisc()
    {
        Table t;
        t.app.setIncludedTracks({1});
        t.fixture.startRip();
        t.send({RipEvent::TrackStarted{1, RipPhase::encoding},
                RipEvent::TrackFinished{1, t.fixture.savedFile(1), std::nullopt},
                RipEvent::Finished{t.fixture.albumFolder()}});
        t.fixture.engine.finish(t.app.rip());

        QTableView *view = t.table->view();
        view->clearSelection();
        // A double-click is a press and a release followed by the double-click itself.
        const QPoint timeCell = view->visualRect(t.cell(1, Model::TimeColumn)).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, timeCell);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, timeCell);
        QVERIFY(t.app.player().currentItem());
        QCOMPARE(t.app.player().currentItem()->url, t.fixture.savedFile(1));
        QVERIFY(t.cell(1, Model::NumberColumn).data(Model::IsCurrentRole).toBool());

        t.table->playTrack(3);
        QCOMPARE(t.app.player().currentItem()->url, t.app.disc()->tracks[2].fileURL);

        // The menu of a saved track offers its file.
        const std::optional<TrackMenu> menu = t.table->menuFor({3, 1});
        QVERIFY(menu);
        QCOMPARE(menu->track, 1);
        QCOMPARE(menu->savedFile, std::optional(t.fixture.savedFile(1)));
        QVERIFY(!t.table->menuFor({}));
    }
};

QTEST_MAIN(TestTrackTable)
#include "tst_tracktable.moc"
