#include "views/kit/look/Animations.h"
#include "views/shell/RootView.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QVariantAnimation>

using namespace ripwell;

namespace {

struct Root {
    RootView root;
    QWidget *panel = root.findChild<QWidget *>(QStringLiteral("optionsPanel"));
    QWidget *barPlace = root.findChild<QWidget *>(QStringLiteral("playerBarHost"));

    Root()
    {
        root.setScreens(new QLabel(QStringLiteral("Disc")), new QLabel(QStringLiteral("Library")));
        root.setOptionsPanel(new QLabel(QStringLiteral("Options")));
        auto *bar = new QLabel(QStringLiteral("Player"));
        bar->setFixedHeight(40);
        root.setPlayerBar(bar);
        root.resize(1000, 600);
        root.show();
        [this] { QVERIFY(QTest::qWaitForWindowExposed(&root)); }();
    }

    bool sliding(QWidget *widget) const
    {
        return widget->findChild<QVariantAnimation *>(QStringLiteral("reveal"), Qt::FindDirectChildrenOnly);
    }
};

} // namespace

class TestRootView : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { Animations::setEnabled(true); }

    // The main column is never narrower than 480, nor narrower than its screens need (a larger
    // default font widens the disc header): the window keeps the screen whole instead of cutting
    // its right side off.
    void columnTakesTheScreensMinimum_data()
    {
        QTest::addColumn<int>("needed");
        QTest::newRow("smaller than the column's own") << 300;
        QTest::newRow("larger") << 620;
    }
    void columnTakesTheScreensMinimum()
    {
        QFETCH(int, needed);
        RootView root;
        auto *disc = new QLabel(QStringLiteral("Disc"));
        disc->setMinimumWidth(needed);
        root.setScreens(disc, new QLabel(QStringLiteral("Library")));
        root.resize(root.minimumSizeHint());
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        QWidget *column = root.findChild<QWidget *>(QStringLiteral("mainColumn"));
        QVERIFY(column);
        QCOMPARE(column->width(), std::max(needed, int(RootView::columnMinimumWidth)));
        QVERIFY(disc->width() >= needed);
        QVERIFY(column->height() >= RootView::columnMinimumHeight);
    }

    // At the window's smallest, the player bar coming in keeps the screen whole and stays in
    // the window: the column grows by the bar rather than pushing it out of sight below.
    void playerBarFitsAtTheSmallestSize_data()
    {
        QTest::addColumn<int>("needed");
        QTest::newRow("screen under the column's minimum") << 200;
        QTest::newRow("screen near the column's minimum") << RootView::columnMinimumHeight - 10;
        QTest::newRow("screen over the column's minimum") << RootView::columnMinimumHeight + 80;
    }
    void playerBarFitsAtTheSmallestSize()
    {
        QFETCH(int, needed);
        Animations::setEnabled(false);
        RootView root;
        // The stack of screens needs what its tallest screen needs.
        auto *library = new QLabel(QStringLiteral("Library"));
        library->setMinimumHeight(needed);
        root.setScreens(new QLabel(QStringLiteral("Disc")), library);
        auto *bar = new QLabel(QStringLiteral("Player"));
        bar->setFixedHeight(40);
        root.setPlayerBar(bar);
        root.resize(root.minimumSizeHint());
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));

        root.setPlayerBarShown(true);
        QApplication::sendPostedEvents();
        root.resize(root.minimumSizeHint());
        QApplication::sendPostedEvents();
        QWidget *column = root.findChild<QWidget *>(QStringLiteral("mainColumn"));
        QWidget *barPlace = root.findChild<QWidget *>(QStringLiteral("playerBarHost"));
        QVERIFY(column && barPlace && barPlace->isVisible());
        QVERIFY(column->height() >= RootView::columnMinimumHeight);
        QVERIFY(library->parentWidget()->height() >= needed);
        QVERIFY2(barPlace->geometry().bottom() < column->height(),
                 qPrintable(QStringLiteral("bar ends at %1 in a column %2 high")
                                .arg(barPlace->geometry().bottom())
                                .arg(column->height())));
        QCOMPARE(bar->height(), 40);
        // The whole bar inside its place, the place inside the column.
        QVERIFY2(bar->geometry().top() >= 0 && bar->geometry().bottom() < barPlace->height(),
                 qPrintable(QStringLiteral("bar at %1 in a place %2 high").arg(bar->y()).arg(barPlace->height())));
    }

    // With the switch off (the desktop asked for fewer animations) the panel and the bar come
    // and go at once.
    void withoutAnimationsChangesAreImmediate()
    {
        Animations::setEnabled(false);
        Root r;
        r.root.setOptionsPanelShown(true);
        QVERIFY(r.panel->isVisible());
        QCOMPARE(r.panel->width(), RootView::optionsPanelWidth);
        r.root.setOptionsPanelShown(false);
        QVERIFY(!r.panel->isVisible());
        r.root.setPlayerBarShown(true);
        QVERIFY(r.barPlace->isVisible());
        QVERIFY(!r.sliding(r.barPlace));
    }

    // With animations on, the panel slides in from the edge and out again, and the bar rises
    // in from the bottom; what is meant to show is known at once.
    void withAnimationsPanelAndBarSlide()
    {
        Animations::setEnabled(true);
        Root r;
        r.root.setOptionsPanelShown(true);
        QVERIFY(r.root.isOptionsPanelShown());
        QVERIFY(r.sliding(r.panel));
        QVERIFY(r.panel->maximumWidth() < RootView::optionsPanelWidth);
        QTRY_VERIFY(!r.sliding(r.panel));
        QCOMPARE(r.panel->width(), RootView::optionsPanelWidth);
        // The content keeps the panel's width while it slides.
        QCOMPARE(r.root.optionsPanel()->width(), RootView::optionsPanelWidth);

        r.root.setOptionsPanelShown(false);
        QVERIFY(!r.root.isOptionsPanelShown());
        QVERIFY(r.panel->isVisible());
        QTRY_VERIFY(!r.panel->isVisible());

        r.root.setPlayerBarShown(true);
        QVERIFY(r.root.isPlayerBarShown());
        QVERIFY(r.sliding(r.barPlace));
        QTRY_VERIFY(!r.sliding(r.barPlace));
        QCOMPARE(r.root.playerBar()->height(), 40);
        QCOMPARE(r.root.playerBar()->geometry().bottom() + 1 + 12, r.barPlace->height());
    }
};

QTEST_MAIN(TestRootView)
#include "tst_rootview.moc"
