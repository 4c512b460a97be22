/*
 * Drives a real table in a real window to check the helpers around it: what its cells tell
 * assistive tools, which rows stay selected as playback moves, how the playing symbol is coloured,
 * and that the horizontal scroll bar stays off. Each test builds its own `TrackTable`, so no
 * selection or focus carries over. Tests that depend on focus call `showAndActivate` first, since
 * a widget gets the keyboard only in an active window. Selections are given and compared as track
 * identifiers, not rows.
 */
#include "views/kit/access/CheckableTableAccessible.h"
#include "views/kit/look/Colors.h"
#include "views/kit/tables/HorizontalScrollBarRemover.h"
#include "views/kit/look/PlayingIndicator.h"
#include "views/kit/tables/TrackSelectionKeeper.h"

#include <QAccessible>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>

using namespace ripwell;

namespace {

constexpr int kIdRole = Qt::UserRole + 1;

// A window with a five-track table (identifiers 11 … 15 in `kIdRole`) and a text field.
struct TrackTable {
    QWidget window;
    QStandardItemModel model;
    QTableView *table = new QTableView;
    QLineEdit *field = new QLineEdit;
    TrackSelectionKeeper *keeper = nullptr;

    TrackTable()
    {
        for (int row = 0; row < 5; ++row) {
            auto *number = new QStandardItem(QString::number(row + 1));
            // Only the first column carries the identifier: row 0 has 11, row 4 has 15.
            number->setData(11 + row, kIdRole);
            model.appendRow({number, new QStandardItem(QStringLiteral("Track %1").arg(row + 1))});
        }
        table->setModel(&model);
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->setSelectionMode(QAbstractItemView::ExtendedSelection);
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(field);
        layout->addWidget(table);
        window.resize(400, 400);
        // Made after `setModel`, which gives the table a new selection model.
        keeper = new TrackSelectionKeeper(table, kIdRole);
    }

    bool showAndActivate()
    {
        window.show();
        window.activateWindow();
        // Activation is up to the window system and arrives later; without the wait, the focus
        // checks would race it. Callers wrap the result in QVERIFY, so a window that never becomes
        // active fails the test there.
        if (!QTest::qWaitForWindowActive(&window))
            return false;
        // The text field comes first in the window; the table is where the user works.
        table->setFocus();
        return QApplication::focusWidget() == table;
    }

    void select(const QVariantList &ids)
    {
        // Collected first and applied in one step, so the table sees one change of selection, not
        // one for each track. Identifier 13 becomes row 13 − 11 = 2, and the Rows flag widens its
        // first cell to the whole row. An empty list clears the selection.
        QItemSelection selection;
        for (const QVariant &id : ids) {
            const QModelIndex index = model.index(id.toInt() - 11, 0);
            selection.select(index, index);
        }
        table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    // In the viewport's coordinates, so clicks at this point must go to `table->viewport()`, not
    // to the table.
    QPoint centreOfRow(int row) const { return table->visualRect(model.index(row, 1)).center(); }
};

} // namespace

class TestTrackListHelpers : public QObject {
    Q_OBJECT

private slots:
    void checkableCellsTellFocusAndShowingAsTheyAre_data()
    {
        // What happens once the table has the focus; empty leaves it there. "hide and show" also
        // starts with "hide", so it runs through both steps below.
        QTest::addColumn<QString>("then");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<bool>("showing");
        QTest::newRow("the table has the focus") << QString() << true << true;
        QTest::newRow("focus moved to the field") << QStringLiteral("field") << false << true;
        QTest::newRow("the table hidden, its window shown") << QStringLiteral("hide") << false << false;
        QTest::newRow("shown again, focus back") << QStringLiteral("hide and show") << true << true;
    }

    // A screen reader hears one focused control at a time, and nothing of a table not on screen.
    void checkableCellsTellFocusAndShowingAsTheyAre()
    {
        QFETCH(QString, then);
        QFETCH(bool, focused);
        QFETCH(bool, showing);
        TrackTable t;
        t.model.item(1, 0)->setCheckable(true);
        t.model.item(1, 0)->setCheckState(Qt::Checked);
        // Comes before the first query for the table's interface, as Qt keeps the interface it
        // made for an object and hands it out again.
        makeCheckableCellsAccessible(t.table);
        QVERIFY(t.showAndActivate());
        t.table->setCurrentIndex(t.model.index(1, 0));
        if (then == QLatin1String("field"))
            t.field->setFocus();
        if (then.startsWith(QLatin1String("hide"))) {
            // Moved by hand, so that Qt doesn't choose where the focus goes when the table hides.
            t.field->setFocus();
            t.table->hide();
        }
        if (then == QLatin1String("hide and show")) {
            t.table->show();
            t.table->setFocus();
        }
        // Checks the setup itself: the cells' answers below mean nothing if the focus isn't where
        // the row puts it.
        QCOMPARE(t.table->hasFocus(), then.isEmpty() || then == QLatin1String("hide and show"));
        QAccessibleInterface *table = QAccessible::queryAccessibleInterface(t.table);
        QVERIFY(table && table->tableInterface());
        // The whole row is selected, but only its current cell, in column 0, may report the focus.
        for (int column : {0, 1}) {
            QAccessibleInterface *cell = table->tableInterface()->cellAt(1, column);
            QVERIFY(cell);
            QCOMPARE(bool(cell->state().focused), focused && column == 0);
            QCOMPARE(!cell->state().invisible, showing);
        }
        // A cell that is neither checkable nor current shows and hides with the table too, but
        // never has the focus.
        QAccessibleInterface *other = table->tableInterface()->cellAt(3, 1);
        QVERIFY(other && !other->state().focused);
        QCOMPARE(!other->state().invisible, showing);
    }

    // The selection moves on only if it is empty or is just the track that played before, and the
    // new track has a row here. So {12} becomes {13} when 12 gives way to 13, while {15} stays
    // when 11 gives way to 12.
    void selectionFollowsPlayback_data()
    {
        QTest::addColumn<QVariantList>("selected");
        QTest::addColumn<QVariant>("before");
        QTest::addColumn<QVariant>("after");
        QTest::addColumn<bool>("typing");
        QTest::addColumn<QVariantList>("expected");

        // An invalid QVariant stands for "nothing is playing".
        const QVariant none;
        QTest::newRow("playing track alone moves on")
            << QVariantList{12} << QVariant(12) << QVariant(13) << false << QVariantList{13};
        QTest::newRow("nothing selected takes the track")
            << QVariantList{} << none << QVariant(14) << false << QVariantList{14};
        QTest::newRow("several tracks stay")
            << QVariantList{11, 12} << QVariant(11) << QVariant(12) << false << QVariantList{11, 12};
        QTest::newRow("another single track stays")
            << QVariantList{15} << QVariant(11) << QVariant(12) << false << QVariantList{15};
        QTest::newRow("playback stops, selection stays")
            << QVariantList{12} << QVariant(12) << none << false << QVariantList{12};
        QTest::newRow("typing holds the selection")
            << QVariantList{12} << QVariant(12) << QVariant(13) << true << QVariantList{12};
        // Identifiers end at 15, so 99 has no row to move to.
        QTest::newRow("track not in this table")
            << QVariantList{12} << QVariant(12) << QVariant(99) << false << QVariantList{12};
    }

    void selectionFollowsPlayback()
    {
        QFETCH(QVariantList, selected);
        QFETCH(QVariant, before);
        QFETCH(QVariant, after);
        QFETCH(bool, typing);
        QFETCH(QVariantList, expected);

        TrackTable t;
        QVERIFY(t.showAndActivate());
        // Before `select`, because with nothing selected the keeper may take this track itself;
        // `select` then replaces whatever it chose.
        t.keeper->setPlaying(before);
        t.select(selected);
        QCOMPARE(t.keeper->selectedIds(), selected);
        if (typing) {
            t.field->setFocus();
            // Without this, the row could fail or pass for a reason other than typing.
            QCOMPARE(QApplication::focusWidget(), t.field);
        }
        t.keeper->setPlaying(after);
        QCOMPARE(t.keeper->selectedIds(), expected);
    }

    void firstShowSelectsThePlayingTrack_data()
    {
        QTest::addColumn<QVariant>("playing");
        QTest::addColumn<QVariantList>("expected");
        QTest::newRow("a track plays") << QVariant(13) << QVariantList{13};
        QTest::newRow("nothing plays") << QVariant() << QVariantList{};
    }

    void firstShowSelectsThePlayingTrack()
    {
        QFETCH(QVariant, playing);
        QFETCH(QVariantList, expected);
        TrackTable t;
        t.keeper->setPlaying(playing);
        // Setting the track on a hidden table selects nothing yet; showing it does, with no
        // further call to the keeper.
        QVERIFY(t.keeper->selectedIds().isEmpty());
        QVERIFY(t.showAndActivate());
        QCOMPARE(t.keeper->selectedIds(), expected);
    }

    void clickKeepsSomethingSelected_data()
    {
        QTest::addColumn<int>("row"); // -1: the empty space below the rows
        QTest::addColumn<QVariantList>("expected");
        QTest::addColumn<bool>("tableKeepsFocus");
        // The click leaves both tracks selected but takes the focus from the table, and gives it
        // to no other widget.
        QTest::newRow("below the rows") << -1 << QVariantList{12, 13} << false;
        QTest::newRow("on another row") << 4 << QVariantList{15} << true;
    }

    void clickKeepsSomethingSelected()
    {
        QFETCH(int, row);
        QFETCH(QVariantList, expected);
        QFETCH(bool, tableKeepsFocus);
        TrackTable t;
        QVERIFY(t.showAndActivate());
        t.select({12, 13});
        t.table->setFocus();
        // Row -1 aims 4 pixels above the viewport's bottom edge, where five rows in a window 400
        // high should leave space.
        const QPoint at =
            row >= 0 ? t.centreOfRow(row) : QPoint(t.table->viewport()->width() / 2, t.table->viewport()->height() - 4);
        // Fails if a row reaches that point, for instance with a large font; the click would then
        // test something else.
        QVERIFY(!t.table->indexAt(at).isValid() || row >= 0);
        QTest::mouseClick(t.table->viewport(), Qt::LeftButton, {}, at);
        // Lets work that was queued for the event loop run before the result is read.
        QCoreApplication::processEvents();
        QCOMPARE(t.keeper->selectedIds(), expected);
        if (tableKeepsFocus)
            QCOMPARE(QApplication::focusWidget(), t.table);
        else
            QCOMPARE(QApplication::focusWidget(), nullptr);
    }

    void removedRowsAreNotSelectedAgain()
    {
        // Rows leave the selection when they leave the model; that is not the user emptying it.
        TrackTable t;
        QVERIFY(t.showAndActivate());
        t.select({14});
        // Row 3 is track 14 (11 + 3), the only one selected. Neither it nor a neighbour may be
        // selected in its place.
        t.model.removeRow(3);
        QCoreApplication::processEvents();
        QVERIFY(t.keeper->selectedIds().isEmpty());
        QCOMPARE(t.model.rowCount(), 4);
    }

    void indicatorProminence_data()
    {
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<bool>("increased");
        // Selected rows are filled with the accent whether or not the table has focus, so the
        // symbol turns white on every one of them.
        QTest::newRow("selected row of the focused table") << true << true << true << true;
        QTest::newRow("selected row, table without focus") << true << true << false << true;
        QTest::newRow("selected row, window in the back") << true << false << true << true;
        // Focus and window state vary between the rows, yet `selected` alone decides the result.
        QTest::newRow("row not selected") << false << true << true << false;
        QTest::newRow("row not selected, table without focus") << false << true << false << false;
    }

    void indicatorProminence()
    {
        QFETCH(bool, selected);
        QFETCH(bool, active);
        QFETCH(bool, focused);
        QFETCH(bool, increased);
        TrackTable t;
        QVERIFY(t.showAndActivate());
        (focused ? static_cast<QWidget *>(t.table) : t.field)->setFocus();
        QStyleOptionViewItem option;
        // Takes the focus flag from the table as it really is, and overwrites the state, so the
        // two flags below must be set after it. The window stays active throughout; "in the back"
        // exists only in the option.
        option.initFrom(t.table);
        option.widget = t.table;
        option.state.setFlag(QStyle::State_Selected, selected);
        option.state.setFlag(QStyle::State_Active, active);
        const auto prominence = PlayingIndicator::prominence(option);
        QCOMPARE(prominence == PlayingIndicator::Prominence::Increased, increased);
        QCOMPARE(PlayingIndicator::color(prominence, option.palette),
                 increased ? QColor(Qt::white) : Colors::accent(option.palette));
    }

    void horizontalScrollBarStaysOff()
    {
        TrackTable t;
        // Two columns of 600 in a window of 400: with the policy "as needed", the bar would show.
        t.table->horizontalHeader()->setDefaultSectionSize(600); // wider than the window
        t.table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        HorizontalScrollBarRemover::attach(t.table);
        QVERIFY(t.showAndActivate());
        QCOMPARE(t.table->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QVERIFY(!t.table->horizontalScrollBar()->isVisible());

        // Turned back on by someone else: off again once the table is restyled or shown again.
        t.table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        t.table->setStyleSheet(QStringLiteral("QTableView { }"));
        // No events are processed in between, so the policy must be back by the time
        // `setStyleSheet` returns.
        QCOMPARE(t.table->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        // Attaching again returns the remover that is already the table's child.
        QCOMPARE(HorizontalScrollBarRemover::attach(t.table), t.table->findChild<HorizontalScrollBarRemover *>());
    }
};

QTEST_MAIN(TestTrackListHelpers)
#include "tst_tracklisthelpers.moc"
