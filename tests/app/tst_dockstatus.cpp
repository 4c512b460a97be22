/*
 * Checks how DockStatus turns a rip's progress, its ending and the playing state into what a dock
 * tile shows. The tests call the status directly and read the result from a RecordingTile (label,
 * content view, number of draws) and from the status's own tile view. The surroundings, such as
 * the animation switches and whether the app is active, come from a Conditions value handed over
 * through environmentOf. A rip runs from its first setProgress to finish or reset, and the tests
 * follow that order because several results depend on what was shown before.
 */
#include "app/DockStatus.h"

#include "support/DockConditions.h"
#include "support/RecordingTile.h"
#include "app/Preferences.h"
#include "platform/SettingsStore.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace ripwell;

namespace {

using testsupport::RecordingTile;
using Conditions = testsupport::DockConditions;
using testsupport::environmentOf;

} // namespace

// Qt Test runs the private slots as tests and calls a slot once for each row of the _data slot
// that shares its name. The tests build their own conditions, tile and status, so none depends on
// another having run.
class TestDockStatus : public QObject {
    Q_OBJECT

private slots:
    // A row feeds its fractions in order to one status and describes the end state. A barFraction
    // of -1 marks rows where no tile view may exist at all.
    void setProgressShowsWholePercents_data()
    {
        QTest::addColumn<QList<double>>("fractions");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("displays");
        QTest::addColumn<double>("barFraction");

        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        // Values that aren't finite are dropped, not clamped: even plus infinity leaves the label
        // empty and draws nothing.
        QTest::newRow("not a number") << QList<double>{nan} << QString() << 0 << -1.0;
        QTest::newRow("plus infinity") << QList<double>{inf} << QString() << 0 << -1.0;
        QTest::newRow("minus infinity") << QList<double>{-inf} << QString() << 0 << -1.0;
        // Finite values outside 0 to 1 are clamped, so -0.5 shows as 0% and 1.7 as 100%.
        QTest::newRow("below zero") << QList<double>{-0.5} << QStringLiteral("0%") << 1 << 0.0;
        QTest::newRow("above one") << QList<double>{1.7} << QStringLiteral("100%") << 1 << 1.0;
        // Both fractions give 42 whole percent, so the second call draws nothing. The bar stands
        // at 0.42, the shown percentage, and not at the raw 0.4249.
        QTest::newRow("same percent twice") << QList<double>{0.4249, 0.4201} << QStringLiteral("42%") << 1 << 0.42;
        // Percentages are cut, not rounded: the four calls give 10, 11, 11 and 50, hence three
        // draws. Rounding 0.119 up to 12 would make it four.
        QTest::newRow("each new percent") << QList<double>{0.1, 0.11, 0.119, 0.5} << QStringLiteral("50%") << 3 << 0.5;
        QTest::newRow("ignored after a percent") << QList<double>{0.3, nan} << QStringLiteral("30%") << 1 << 0.3;
    }

    void setProgressShowsWholePercents()
    {
        QFETCH(QList<double>, fractions);
        QFETCH(QString, label);
        QFETCH(int, displays);
        QFETCH(double, barFraction);

        Conditions conditions;
        RecordingTile tile;
        DockStatus status(tile, environmentOf(conditions));
        for (double fraction : fractions)
            status.setProgress(fraction);

        QCOMPARE(tile.label, label);
        QCOMPARE(tile.displays, displays);
        // The view must be absent here before anything dereferences it; a lastPercent of -1 means
        // that no percentage is showing.
        if (barFraction < 0) {
            QVERIFY(!status.tileView());
            QCOMPARE(status.lastPercent(), -1);
        } else {
            QVERIFY(tile.contentView == status.tileView());
            // QCOMPARE allows doubles a small relative tolerance, so a fraction computed from a
            // whole percentage still matches the literal.
            QCOMPARE(*status.tileView()->fraction, barFraction);
        }
    }

    // Spinning needs the setting on and both reasons against it off; the last two rows switch on
    // one of those reasons at a time.
    void spinStartsOnceUnlessAnimationsAreOff_data()
    {
        QTest::addColumn<bool>("animate");
        QTest::addColumn<bool>("reduced");
        QTest::addColumn<bool>("powerSaver");
        QTest::addColumn<bool>("spins");

        QTest::newRow("animated") << true << false << false << true;
        QTest::newRow("setting off") << false << false << false << false;
        QTest::newRow("fewer animations") << true << true << false << false;
        QTest::newRow("power saver") << true << false << true << false;
    }

    void spinStartsOnceUnlessAnimationsAreOff()
    {
        QFETCH(bool, animate);
        QFETCH(bool, reduced);
        QFETCH(bool, powerSaver);
        QFETCH(bool, spins);

        // The values are positional, so they have to stay in the order in which Conditions takes
        // them.
        Conditions conditions{animate, reduced, powerSaver, false};
        RecordingTile tile;
        DockStatus status(tile, environmentOf(conditions));
        // Zero is already a real percentage, so this call starts the rip's display and settles
        // whether the icon spins.
        status.setProgress(0);
        QCOMPARE(status.isSpinning(), spins);
        // The conditions count only when a rip's progress first shows.
        conditions = Conditions{};
        status.setProgress(0.5);
        QCOMPARE(status.isSpinning(), spins);
        // The bar and the percentage show either way.
        QCOMPARE(tile.label, QStringLiteral("50%"));
        QCOMPARE(*status.tileView()->fraction, 0.5);
        // The angle moves with ticks, not with progress, and nothing has ticked yet, so it is zero
        // even in the spinning row.
        QCOMPARE(status.tileView()->angle, 0.0);
    }

    void desktopSpinFollowsTheStoredSetting_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("animate");

        // An invalid QVariant means the key is never written to the store, which shows that the
        // default is on.
        QTest::newRow("never set") << QVariant() << true;
        QTest::newRow("switched off") << QVariant(false) << false;
        QTest::newRow("switched on") << QVariant(true) << true;
    }

    void desktopSpinFollowsTheStoredSetting()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, animate);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const auto store = SettingsStore::open(dir.filePath(QStringLiteral("settings.json")));
        if (stored.isValid())
            store->setValue(Preferences::animateDockIconKey, stored);
        const DockStatus::Environment environment = DockStatus::desktopEnvironment(*store);
        QCOMPARE(environment.animateDockIcon(), animate);

        // The settings' switch writes the same store, and the next rip reads it.
        Preferences preferences(*store);
        preferences.setAnimateDockIcon(!animate);
        // The same environment object now gives the opposite answer, so it looks the setting up
        // when called and holds no copy from when it was built.
        QCOMPARE(environment.animateDockIcon(), !animate);
    }

    void spinTurnsTenDegreesClockwisePerTick()
    {
        Conditions conditions;
        RecordingTile tile;
        DockStatus status(tile, environmentOf(conditions));
        status.setProgress(0.2);
        // The first progress has drawn already, so the ticks are counted from here.
        const int before = tile.displays;
        // Clockwise is negative. At ten degrees a step, 36 ticks make a full turn and wrap to
        // zero, and the 37th leaves -10 degrees, which is why adding one spinStep must give about
        // zero. The tolerance absorbs the rounding of repeated additions.
        for (int tick = 0; tick < 37; ++tick)
            status.spinTick();
        // 37 ticks: one full turn and one step more, the angle staying in (−2π, 0].
        QVERIFY(std::abs(status.tileView()->angle + DockStatus::spinStep) < 1e-9);
        QCOMPARE(tile.displays, before + 37);

        status.reset();
        QVERIFY(!status.isSpinning());
        status.spinTick();
        QCOMPARE(tile.displays, before + 38); // the reset drew once; the tick after it nothing
    }

    // The cancelled row stays in the background, so only the cancellation can explain its missing
    // badge. The foreground row has two failures and still shows none.
    void finishLeavesABadgeOnlyInTheBackground_data()
    {
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<qint64>("failed");
        QTest::addColumn<bool>("active");
        QTest::addColumn<QString>("badge");

        QTest::newRow("cancelled") << true << qint64(0) << false << QString();
        QTest::newRow("background, failures") << false << qint64(2) << false << QStringLiteral("!");
        QTest::newRow("background, none failed") << false << qint64(0) << false << QStringLiteral("✓");
        QTest::newRow("foreground") << false << qint64(2) << true << QString();
    }

    void finishLeavesABadgeOnlyInTheBackground()
    {
        QFETCH(bool, cancelled);
        QFETCH(qint64, failed);
        QFETCH(bool, active);
        QFETCH(QString, badge);

        Conditions conditions;
        conditions.active = active;
        RecordingTile tile;
        DockStatus status(tile, environmentOf(conditions));
        // Puts up a view and a label first, so that finish has something to clear.
        status.setProgress(0.7);
        RipSession::Summary summary;
        summary.succeeded = 10;
        summary.failed = failed;
        summary.wasCancelled = cancelled;
        status.finish(summary);

        QCOMPARE(tile.label, badge);
        QVERIFY(!status.tileView());
        QVERIFY(!tile.contentView);
        QVERIFY(!status.isSpinning());
        // No real percentage equals -1, so even 0% counts as new when the next rip begins.
        QCOMPARE(status.lastPercent(), -1);
        // The next rip's first progress replaces the badge.
        status.setProgress(0);
        QCOMPARE(tile.label, QStringLiteral("0%"));
    }

    // The bar and the play badge share one view. Ending the rip empties the fraction but keeps the
    // view while something plays; the view goes once neither needs it.
    void playBadgeWaitsForTheEndOfARip()
    {
        Conditions conditions;
        RecordingTile tile;
        DockStatus status(tile, environmentOf(conditions));
        status.setProgress(0.3);
        status.setPlaying(true);
        QVERIFY(status.tileView()->showsPlayBadge);
        QVERIFY(status.tileView()->fraction); // the bar hides the badge while ripping

        // This form takes the cancelled flag and the number of failures directly in place of a
        // summary.
        status.finish(false, 0);
        QVERIFY(status.tileView());
        QVERIFY(!status.tileView()->fraction);
        QCOMPARE(status.tileView()->angle, 0.0);
        QVERIFY(status.tileView()->showsPlayBadge);

        // Stopping while idle brings back the plain icon.
        status.setPlaying(false);
        QVERIFY(!status.tileView());
        QVERIFY(!tile.contentView);
    }

    // The reverse case: when playback stops during a rip, the badge goes but the bar still needs
    // the view.
    void stoppingDuringARipKeepsTheView()
    {
        Conditions conditions;
        RecordingTile tile;
        DockStatus status(tile, environmentOf(conditions));
        status.setPlaying(true);
        status.setProgress(0.1);
        status.setPlaying(false);
        QVERIFY(status.tileView());
        QVERIFY(!status.tileView()->showsPlayBadge);
        QCOMPARE(*status.tileView()->fraction, 0.1);
    }

    void anotherTileTakesOverWhatIsShown()
    {
        Conditions conditions;
        RecordingTile first;
        RecordingTile second;
        DockStatus status(first, environmentOf(conditions));
        status.setTile(&second);
        // Nothing shown yet: the new tile is not drawn.
        QCOMPARE(second.displays, 0);

        status.setProgress(0.3);
        RecordingTile third;
        status.setTile(&third);
        // A view belongs to one tile at a time, so the tiles used earlier must have let go of it.
        QCOMPARE(first.contentView, nullptr);
        QCOMPARE(second.contentView, nullptr);
        QCOMPARE(third.contentView, status.tileView());
        QCOMPARE(third.label, QStringLiteral("30%"));
        // Exactly one entry: taking over draws the new tile once, with the progress already
        // reached.
        QCOMPARE(third.shownFractions, (QList<std::optional<double>>{0.3}));

        // Without a tile the status goes on counting, and a tile put back shows where it stands.
        status.setTile(nullptr);
        QCOMPARE(third.contentView, nullptr);
        // Progress has to work with no tile set; the 60% is kept and appears when the tile
        // returns.
        status.setProgress(0.6);
        status.setTile(&third);
        QCOMPARE(third.label, QStringLiteral("60%"));
        QCOMPARE(third.shownFractions.last(), std::optional(0.6));
    }

    void unchangedCallsDrawNothing()
    {
        Conditions conditions;
        RecordingTile tile;
        DockStatus status(tile, environmentOf(conditions));
        status.reset(); // idle, no badge
        status.setPlaying(false);
        QCOMPARE(tile.displays, 0);
        status.setPlaying(true);
        // Repeating the current state is no change, so the count stays at one.
        status.setPlaying(true);
        QCOMPARE(tile.displays, 1);

        // A reset while idle draws only to clear a badge.
        status.setPlaying(false);
        status.setProgress(0.5);
        status.finish(false, 1);
        // Taken after the badge went up, so the next comparison counts just the reset's own draw.
        const int withBadge = tile.displays;
        status.reset();
        QCOMPARE(tile.displays, withBadge + 1);
        QCOMPARE(tile.label, QString());
        status.reset();
        QCOMPARE(tile.displays, withBadge + 1);
    }
};

// The class is declared in a .cpp file, so the moc file has to be included after it for the
// Q_OBJECT code to be built.
QTEST_MAIN(TestDockStatus)
#include "tst_dockstatus.moc"
