/*
 * Drives the player model over a fake audio backend and checks both sides: what the model reports
 * and what it asked the backend to do. Most tests build a Rig, queue items from makeItems, then
 * act either as the user (play, next, previous, seek) or as the backend (finishItem, failItem,
 * setPosition), so nothing waits for real playback. The backend's list of calls tells a fresh load
 * from a mere seek. Tests of stored settings build further models, because a model takes up its
 * settings when it is made.
 */
#include "playback/PlayerModel.h"
#include "support/FakeAudioBackend.h"
#include "support/PlayerRig.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <set>

using namespace ripwell;
using namespace ripwell::testsupport;

namespace {

// Item i, counted from 0, is named i + 1 and lasts 100 + i seconds, so a test can tell an index
// from a URL or a duration: index 4 is 5.mp3 with 104 s. Equal arguments give equal lists, which
// lets a test call this again for its expected values.
QList<PlayableItem> makeItems(int count, const QString &folder = QStringLiteral("/music/Album"))
{
    QList<PlayableItem> items;
    for (int i = 0; i < count; ++i) {
        items.append(PlayableItem{.url = QUrl::fromLocalFile(QStringLiteral("%1/%2.mp3").arg(folder).arg(i + 1)),
                                  .title = QStringLiteral("Song %1").arg(i + 1),
                                  .artist = QStringLiteral("Artist"),
                                  .album = QStringLiteral("Album"),
                                  .duration = 100.0 + i});
    }
    return items;
}

// The player rig, with what these tests do to it.
struct Rig : PlayerRig {
    // Plays on to `seconds` and lets the tick see it.
    void playTo(double seconds)
    {
        // The position is set first because the tick is what reads it; the other way round the
        // model would keep the older time.
        backend->setPosition(seconds);
        model.positionTick();
    }
    // Counts from the start of the rig or the last clearing of the calls, so a test either
    // compares with an earlier count or clears the list first.
    qsizetype loads() const
    {
        return std::count_if(backend->calls.begin(), backend->calls.end(),
                             [](const QString &call) { return call.startsWith(QLatin1String("load")); });
    }
};

// Sorted, the numbers 0 to count - 1 each stand at their own place. A duplicate shows as a
// mismatch: 0, 0, 2 fails at place 1.
bool isPermutation(const QList<qsizetype> &order, qsizetype count)
{
    QList<qsizetype> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    for (qsizetype i = 0; i < count; ++i) {
        // Past the end value() gives -1, which equals no i, so a list that is too short fails here
        // instead of being read out of range.
        if (sorted.value(i, -1) != i)
            return false;
    }
    // Catches a list that is too long: 0, 1, 2, 3 passes the loop for a count of 3.
    return sorted.size() == count;
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills the table for the slot of
// the same name without the ending, which then runs once for each row.
class TestPlayerModel : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test, so the type is registered before a data column or a signal
    // uses it.
    void initTestCase() { qRegisterMetaType<RepeatMode>(); }

    // What a settings file holds is what the player starts with; anything unusable falls back.
    void restoresSettings_data()
    {
        // The stored values are variants so that an invalid one can mean "key not written", which
        // is a different case from a stored value that cannot be used.
        QTest::addColumn<QVariant>("volume");
        QTest::addColumn<QVariant>("shuffle");
        QTest::addColumn<QVariant>("repeat");
        QTest::addColumn<float>("expectedVolume");
        QTest::addColumn<bool>("expectedShuffle");
        QTest::addColumn<RepeatMode>("expectedRepeat");

        QTest::newRow("nothing stored") << QVariant() << QVariant() << QVariant() << 1.0f << false << RepeatMode::off;
        QTest::newRow("stored values") << QVariant(0.4f) << QVariant(true) << QVariant(QStringLiteral("all")) << 0.4f
                                       << true << RepeatMode::all;
        QTest::newRow("repeat one") << QVariant(0.0f) << QVariant(false) << QVariant(QStringLiteral("one")) << 0.0f
                                    << false << RepeatMode::one;
        // Mode names are matched by case, so "One" falls back to off although "one" is a mode.
        QTest::newRow("repeat One is not a mode")
            << QVariant() << QVariant() << QVariant(QStringLiteral("One")) << 1.0f << false << RepeatMode::off;
        // A plain QVariant conversion would turn "loud" into 0 and "maybe" into true. The row
        // expects the defaults 1.0 and false instead, so the model has to tell an unusable value
        // from a usable one.
        QTest::newRow("volume not a number") << QVariant(QStringLiteral("loud")) << QVariant(QStringLiteral("maybe"))
                                             << QVariant(3) << 1.0f << false << RepeatMode::off;
        // Falling back is for values that are not numbers; one outside 0 to 1 is taken as it
        // stands and not clamped.
        QTest::newRow("volume above one kept")
            << QVariant(1.5) << QVariant() << QVariant() << 1.5f << false << RepeatMode::off;
    }
    void restoresSettings()
    {
        QFETCH(QVariant, volume);
        QFETCH(QVariant, shuffle);
        QFETCH(QVariant, repeat);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.ini"));
        {
            // The inner scope ends the writer, which writes its values out before the same path is
            // opened again below.
            QSettings writer(path, QSettings::IniFormat);
            if (volume.isValid())
                writer.setValue(QLatin1String(PlayerModel::volumeKey), volume);
            if (shuffle.isValid())
                writer.setValue(QLatin1String(PlayerModel::shuffleKey), shuffle);
            if (repeat.isValid())
                writer.setValue(QLatin1String(PlayerModel::repeatKey), repeat);
        }
        QSettings settings(path, QSettings::IniFormat);
        // The model owns the backend through the unique_ptr. The raw pointer is kept for the
        // checks and stays valid as long as the model does, here to the end of the test.
        auto *backend = new FakeAudioBackend;
        PlayerModel model(settings, std::unique_ptr<AudioBackend>(backend));

        QTEST(model.volume(), "expectedVolume");
        QTEST(model.isShuffled(), "expectedShuffle");
        QTEST(model.repeatMode(), "expectedRepeat");
        // The restored volume has to reach the output too, or the player would show one volume and
        // sound at another.
        QTEST(backend->volume(), "expectedVolume");
        // Restoring writes nothing back and unmuting starts from full volume.
        QCOMPARE(model.volumeBeforeMute(), 1.0f);
        QCOMPARE(settings.contains(QLatin1String(PlayerModel::volumeKey)), volume.isValid());
    }

    void savesSettingsForTheNextStart()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.ini"));
        {
            // The model is declared after the settings it writes to, so it goes first when the
            // block ends, and the settings are written out after its last change.
            QSettings settings(path, QSettings::IniFormat);
            PlayerModel model(settings, std::make_unique<FakeAudioBackend>());
            model.setVolume(0.25f);
            model.setShuffled(true);
            model.setRepeatMode(RepeatMode::one);
        }
        QSettings file(path, QSettings::IniFormat);
        // The mode is stored as its lower-case name, the same spelling that restoresSettings feeds
        // in. Changing it would make existing settings files fall back to off.
        QCOMPARE(file.value(QLatin1String(PlayerModel::repeatKey)).toString(), QStringLiteral("one"));
        PlayerModel again(file, std::make_unique<FakeAudioBackend>());
        QCOMPARE(again.volume(), 0.25f);
        QVERIFY(again.isShuffled());
        QCOMPARE(again.repeatMode(), RepeatMode::one);
    }

    // Muting silences; unmuting gives back the last volume above 0 that was set, or full volume
    // when none was set since the start.
    void muteAndUnmute_data()
    {
        QTest::addColumn<float>("restored");
        QTest::addColumn<QList<float>>("assigned");
        QTest::addColumn<float>("unmuted");

        // A volume read at the start does not count as set: 0.4 restored, muted and unmuted comes
        // back as 1.0.
        QTest::newRow("restored 0.4") << 0.4f << QList<float>{} << 1.0f;
        QTest::newRow("set 0.6") << 0.4f << QList<float>{0.6f} << 0.6f;
        // Setting 0 mutes but does not replace the remembered 0.6.
        QTest::newRow("set 0.6 then 0") << 1.0f << QList<float>{0.6f, 0.0f} << 0.6f;
    }
    void muteAndUnmute()
    {
        QFETCH(float, restored);
        QFETCH(QList<float>, assigned);
        QFETCH(float, unmuted);
        Rig rig;
        rig.settings.setValue(QLatin1String(PlayerModel::volumeKey), restored);
        // The rig's own model was made before the volume was stored, so a second model is built to
        // read it. Only the rig's settings matter here.
        PlayerModel model(rig.settings, std::make_unique<FakeAudioBackend>());
        for (float volume : assigned)
            model.setVolume(volume);
        // After "0.6 then 0" the model is silent already, and a toggle here would unmute it. That
        // row goes straight to the unmuting toggle below.
        if (model.volume() != 0.0f) {
            model.toggleMute();
            QCOMPARE(model.volume(), 0.0f);
        }
        model.toggleMute();
        QCOMPARE(model.volume(), unmuted);
        // Unmuting goes to the settings as well, so the next start does not come up silent.
        QCOMPARE(rig.settings.value(QLatin1String(PlayerModel::volumeKey)).toFloat(), unmuted);
    }

    // The same volume again reaches the output and the settings but tells no observer.
    void volumeRuleRunsOnEveryAssignment()
    {
        Rig rig;
        QSignalSpy changed(&rig.model, &PlayerModel::volumeChanged);
        rig.model.setVolume(0.5f);
        // With the key removed and the calls cleared, whatever is found below can only come from
        // the second assignment.
        rig.settings.remove(QLatin1String(PlayerModel::volumeKey));
        rig.backend->calls.clear();
        rig.model.setVolume(0.5f);
        // The one signal belongs to the first assignment; the spy was attached before it.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(rig.backend->calls, QStringList{QStringLiteral("volume 0.5")});
        QCOMPARE(rig.settings.value(QLatin1String(PlayerModel::volumeKey)).toFloat(), 0.5f);
    }

    void playStartsAtTheChosenItem_data()
    {
        QTest::addColumn<bool>("shuffled");
        QTest::newRow("in order") << false;
        QTest::newRow("shuffled") << true;
    }
    void playStartsAtTheChosenItem()
    {
        QFETCH(bool, shuffled);
        Rig rig;
        // Shuffle is set before play, so the order is drawn when the queue arrives.
        // shufflingWhilePlaying covers the other sequence.
        rig.model.setShuffled(shuffled);
        QList<bool> playing;
        rig.model.onPlayingChanged = [&](bool value) { playing << value; };
        rig.model.play(makeItems(6), 4);

        QCOMPARE(rig.model.index(), 4);
        QVERIFY(isPermutation(rig.model.order(), 6));
        // The order holds queue indexes and the position is a place in that order, so the current
        // item is queue[order[position]].
        QCOMPARE(rig.model.order().at(rig.model.position()), 4);
        // Shuffled, the chosen item is put first, so the whole rest of the queue is still to come.
        // Unshuffled, place and index are the same number, here 4.
        QCOMPARE(rig.model.position(), shuffled ? 0 : 4);
        QCOMPARE(rig.backend->url(), makeItems(6).at(4).url);
        QVERIFY(rig.backend->isPlaying());
        QVERIFY(rig.model.isPlaying());
        // Starting tells the callback once, with no false in between.
        QCOMPARE(playing, QList<bool>{true});
        QCOMPARE(rig.model.duration(), 104.0);
        QVERIFY(rig.model.isCurrent(makeItems(6).at(4).url));
        QVERIFY(!rig.model.isCurrent(makeItems(6).at(3).url));
        QVERIFY(!rig.model.isCurrent(std::nullopt));
    }

    // An empty list leaves an empty player, never an index into nothing.
    void playingNothingLeavesThePlayerEmpty_data()
    {
        QTest::addColumn<bool>("shuffled");
        QTest::newRow("in order") << false;
        QTest::newRow("shuffled") << true;
    }
    void playingNothingLeavesThePlayerEmpty()
    {
        QFETCH(bool, shuffled);
        Rig rig;
        rig.model.setShuffled(shuffled);
        // A real queue is played first, so that the empty one has an item, an order and a playing
        // state to clear.
        rig.model.play(makeItems(3), 1);
        rig.model.play({}, 0);

        QVERIFY(rig.model.queue().isEmpty());
        QVERIFY(rig.model.order().isEmpty());
        QVERIFY(!rig.model.currentItem());
        QVERIFY(!rig.model.isPlaying());
        QVERIFY(!rig.backend->hasItem());
        QVERIFY(!rig.model.hasNext());
        // With no order to look into, each of these commands must do nothing; going on to a
        // current item would read past an empty list.
        rig.model.next();
        rig.model.previous();
        rig.model.togglePlayPause();
        QVERIFY(!rig.model.isPlaying());
    }

    // At the last place: repeat all and one wrap to the first, off stays where it is.
    void nextAtTheEnd_data()
    {
        QTest::addColumn<RepeatMode>("repeat");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("hasNext");

        // With one item the first place is also the last, so wrapping shows only as one more load
        // of the same item.
        for (int count : {1, 3}) {
            QTest::addRow("off, %d items", count) << RepeatMode::off << count << false;
            QTest::addRow("all, %d items", count) << RepeatMode::all << count << true;
            QTest::addRow("one, %d items", count) << RepeatMode::one << count << true;
        }
    }
    void nextAtTheEnd()
    {
        QFETCH(RepeatMode, repeat);
        QFETCH(int, count);
        QFETCH(bool, hasNext);
        Rig rig;
        rig.model.setRepeatMode(repeat);
        rig.model.play(makeItems(count), count - 1);
        // Counted after play, which loads an item itself, so the difference below is the work of
        // next() alone.
        const qsizetype loads = rig.loads();

        QCOMPARE(rig.model.hasNext(), hasNext);
        rig.model.next();
        QCOMPARE(rig.loads(), loads + (hasNext ? 1 : 0));
        QCOMPARE(rig.model.index(), hasNext ? 0 : count - 1);
        QCOMPARE(rig.model.position(), hasNext ? 0 : count - 1);
        // With repeat off, next() at the end neither moves nor pauses. Only the item's own end
        // pauses there, as endOfAnItem shows.
        QVERIFY(rig.model.isPlaying());
    }

    void hasNextIsFalseWithoutAQueue()
    {
        Rig rig;
        // Repeat all makes hasNext() true for a queue of any length, so a false here comes from
        // the queue being empty.
        rig.model.setRepeatMode(RepeatMode::all);
        QVERIFY(!rig.model.hasNext());
    }

    // Next keeps the playing state: paused stays paused.
    void nextKeepsThePlayingState()
    {
        Rig rig;
        rig.model.play(makeItems(3), 0);
        rig.model.togglePlayPause();
        rig.model.next();
        QCOMPARE(rig.model.index(), 1);
        QVERIFY(!rig.model.isPlaying());
        // The model moved to the next item, but the backend must not have started it.
        QVERIFY(!rig.backend->isPlaying());
        rig.model.togglePlayPause();
        rig.model.next();
        QCOMPARE(rig.model.index(), 2);
        QVERIFY(rig.backend->isPlaying());
    }

    // Up to 3.0 s in, Previous goes back a place; later it restarts the item. At the first place
    // only repeating wraps to the last.
    void previous_data()
    {
        QTest::addColumn<double>("playedTo");
        QTest::addColumn<int>("place");
        QTest::addColumn<RepeatMode>("repeat");
        QTest::addColumn<int>("expectedPlace");
        QTest::addColumn<bool>("restarts");

        // The limit is inclusive: at exactly 3.0 s place 2 goes back to place 1, and at 3.1 s it
        // stays and starts over.
        QTest::newRow("3.0 s goes back") << 3.0 << 2 << RepeatMode::off << 1 << false;
        QTest::newRow("3.1 s restarts") << 3.1 << 2 << RepeatMode::off << 2 << true;
        // The time is looked at before the wrap: past 3 s the item restarts even where repeat all
        // could go to the last place.
        QTest::newRow("3.1 s at first place restarts") << 3.1 << 0 << RepeatMode::all << 0 << true;
        // There is no place to go back to, so the item restarts although it is still within the 3
        // s.
        QTest::newRow("first place, off") << 1.0 << 0 << RepeatMode::off << 0 << true;
        // The queue has five items, so the last place is 4.
        QTest::newRow("first place, all") << 1.0 << 0 << RepeatMode::all << 4 << false;
        QTest::newRow("first place, one") << 1.0 << 0 << RepeatMode::one << 4 << false;
    }
    void previous()
    {
        QFETCH(double, playedTo);
        QFETCH(int, place);
        QFETCH(RepeatMode, repeat);
        QFETCH(int, expectedPlace);
        QFETCH(bool, restarts);
        Rig rig;
        rig.model.setRepeatMode(repeat);
        rig.model.play(makeItems(5), place);
        rig.playTo(playedTo);
        // Guards the set-up: with the time still at 0, the 3.1 s rows would be testing the
        // going-back case.
        QCOMPARE(rig.model.currentTime(), playedTo);
        // From here loads() counts only what previous() causes, and the whole list can be compared
        // below.
        rig.backend->calls.clear();

        rig.model.previous();

        QCOMPARE(rig.model.position(), expectedPlace);
        QCOMPARE(rig.model.index(), rig.model.order().at(expectedPlace));
        QCOMPARE(rig.model.currentTime(), 0.0);
        QCOMPARE(rig.loads(), restarts ? 0 : 1);
        // A restart is a single seek. Any further call, such as a load or another play, fails the
        // comparison.
        if (restarts)
            QCOMPARE(rig.backend->calls, QStringList{QStringLiteral("seek 0")});
        QVERIFY(rig.model.isPlaying());
    }

    void shufflingWhilePlaying()
    {
        Rig rig;
        rig.model.play(makeItems(10), 3);
        const qsizetype loads = rig.loads();

        rig.model.setShuffled(true);
        // The playing item moves to the front of the new order, so the other nine all follow it
        // and none is lost behind it.
        QCOMPARE(rig.model.order().first(), 3);
        QVERIFY(isPermutation(rig.model.order(), 10));
        QCOMPARE(rig.model.position(), 0);
        QCOMPARE(rig.model.index(), 3);
        QCOMPARE(rig.settings.value(QLatin1String(PlayerModel::shuffleKey)).toBool(), true);

        rig.model.setShuffled(false);
        QCOMPARE(rig.model.order(), (QList<qsizetype>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
        // The place follows the item back: in queue order, index 3 stands at place 3.
        QCOMPARE(rig.model.position(), 3);
        // Both switches change the order alone. A load here would restart the item that is
        // playing.
        QCOMPARE(rig.loads(), loads);
        QVERIFY(rig.model.isPlaying());
    }

    // Shuffle on again draws a fresh order, the current item still first.
    void shuffleOnAgainDrawsANewOrder()
    {
        Rig rig;
        // A fixed seed gives the same draws on each run, so the check on differing orders cannot
        // fail now and then by chance.
        rig.model.setRandomGenerator(QRandomGenerator(7));
        rig.model.play(makeItems(10), 3);
        rig.model.setShuffled(true);
        std::set<QList<qsizetype>> orders;
        for (int i = 0; i < 5; ++i) {
            // Shuffle is on already, so this must not be skipped as an unchanged value; it has to
            // draw again.
            rig.model.setShuffled(true);
            QCOMPARE(rig.model.order().first(), 3);
            orders.insert(rig.model.order());
        }
        // Two draws may turn out equal, so the test asks for more than one distinct order among
        // the five and not for five.
        QVERIFY(orders.size() > 1);
    }

    // Shuffled and repeating, the item that just ended starts the next pass neither first nor
    // last; with two items it sits the next pass out.
    void shuffledWrapAround_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("one item") << 1;
        QTest::newRow("two items") << 2;
        QTest::newRow("five items") << 5;
    }
    void shuffledWrapAround()
    {
        QFETCH(int, count);
        Rig rig;
        // The seed is fixed because the last check needs particular places to turn up within 60
        // passes.
        rig.model.setRandomGenerator(QRandomGenerator(20261216));
        rig.model.setShuffled(true);
        rig.model.setRepeatMode(RepeatMode::all);
        rig.model.play(makeItems(count), 0);

        std::set<qsizetype> placesOfFinished;
        for (int pass = 0; pass < 60; ++pass) {
            // Ends items one by one until the last place of the pass. Where the order holds one
            // item the loop does not run at all.
            while (rig.model.position() + 1 < rig.model.order().size())
                rig.backend->finishItem();
            const qsizetype finished = rig.model.index();
            // This end comes at the last place, so it is the one that wraps and draws the next
            // order.
            rig.backend->finishItem();

            const QList<qsizetype> &order = rig.model.order();
            QCOMPARE(rig.model.position(), 0);
            QCOMPARE(rig.model.index(), order.first());
            QVERIFY(rig.model.isPlaying());
            if (count == 1) {
                QCOMPARE(order, QList<qsizetype>{0});
            } else if (count == 2) {
                // The order is shorter than the queue here. If item 0 ended, the next pass is just
                // item 1, then just item 0, so the two alternate and neither plays twice running.
                QCOMPARE(order, QList<qsizetype>{1 - finished});
            } else {
                QVERIFY(isPermutation(order, count));
                placesOfFinished.insert(order.indexOf(finished));
            }
        }
        // Of the places 0 to 4, leaving out the first and the last gives 1, 2 and 3. All three
        // must occur, which shows that the ended item is spread over the allowed places and not
        // put at a fixed one.
        if (count == 5)
            QCOMPARE(placesOfFinished, (std::set<qsizetype>{1, 2, 3}));
    }

    // Failing items are skipped until three (or the whole queue) failed in a row; only the first
    // failure of a run is told.
    void failuresAreSkipped_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("failures");
        QTest::addColumn<QList<int>>("indexAfterEach");
        QTest::addColumn<bool>("playingAtEnd");

        // The failures at 0 and 1 move on to 1 and 2. The third in a row stays at 2 and pauses,
        // although items 3 and 4 are still untried.
        QTest::newRow("five items") << 5 << 3 << QList<int>{1, 2, 2} << false;
        QTest::newRow("one item") << 1 << 1 << QList<int>{0} << false;
        // The limit is the smaller of three and the queue's length, here 2: the first failure goes
        // to index 1, the second stays there.
        QTest::newRow("two items") << 2 << 2 << QList<int>{1, 1} << false;
        // Two failures are below the limit, so item 2 is playing at the end.
        QTest::newRow("five items, two failures") << 5 << 2 << QList<int>{1, 2} << true;
    }
    void failuresAreSkipped()
    {
        QFETCH(int, count);
        QFETCH(int, failures);
        QFETCH(QList<int>, indexAfterEach);
        QFETCH(bool, playingAtEnd);
        Rig rig;
        QList<QUrl> told;
        rig.model.onItemFailed = [&](const PlayableItem &item) { told << item.url; };
        const QList<PlayableItem> items = makeItems(count);
        rig.model.play(items, 0);

        for (int i = 0; i < failures; ++i) {
            rig.backend->failItem();
            QCOMPARE(rig.model.index(), indexAfterEach.at(i));
        }
        // Items 1 and 2 fail as well in some rows, but only the first item of the run is reported.
        QCOMPARE(told, QList<QUrl>{items.first().url});
        QCOMPARE(rig.model.isPlaying(), playingAtEnd);
        QCOMPARE(rig.backend->isPlaying(), playingAtEnd);
        // Giving up pauses the player and keeps the queue and its current item; it does not empty
        // it.
        QVERIFY(rig.model.currentItem());
    }

    // An item that played for more than a second ends the run: its failure is a first one again.
    void failureAfterPlayingStartsANewRun()
    {
        Rig rig;
        int told = 0;
        rig.model.onItemFailed = [&](const PlayableItem &) { ++told; };
        rig.model.play(makeItems(5), 0);
        rig.backend->failItem();
        rig.backend->failItem();
        // Two failures in a row stand at this point, so one more without any playing would pause
        // the player.
        QCOMPARE(rig.model.index(), 2);
        // 1.5 s is past the one second needed, and the tick is what sets the count back to 0.
        rig.playTo(1.5);
        QCOMPARE(rig.model.consecutiveFailures(), 0);
        rig.backend->failItem();
        // The first failure and this one were told; the second belonged to the first run. The
        // player also moves on to 3, which a third failure in a row would not allow.
        QCOMPARE(told, 2);
        QCOMPARE(rig.model.index(), 3);
        QVERIFY(rig.model.isPlaying());
    }

    void failureAtTheLastPlacePauses()
    {
        Rig rig;
        rig.model.play(makeItems(5), 4);
        // One failure is enough here: with repeat off there is no later place to skip to, so the
        // limit of three does not come into it.
        rig.backend->failItem();
        QCOMPARE(rig.model.index(), 4);
        QVERIFY(!rig.model.isPlaying());
    }

    // Reports of an item that was replaced since are dropped.
    void reportsOfAnEarlierItemAreDropped()
    {
        Rig rig;
        int finished = 0;
        rig.model.onItemFinished = [&](const PlayableItem &) { ++finished; };
        rig.model.play(makeItems(3), 0);
        // The generation number says which loaded item a report is about. next() loads another
        // item, which makes this number out of date.
        const quint64 first = rig.backend->generation();
        rig.model.next();
        // The signals are sent by hand with the old number, as a report would arrive that was
        // still on its way when the item changed.
        emit rig.backend->itemFinished(first);
        emit rig.backend->itemFailed(first, QStringLiteral("late"));
        QCOMPARE(finished, 0);
        QCOMPARE(rig.model.consecutiveFailures(), 0);
        // Had the late end been acted on, the player would have moved on to index 2.
        QCOMPARE(rig.model.index(), 1);
    }

    // The end of an item is told before what follows: the next item, the same item again, or a
    // pause at the start of the last one.
    void endOfAnItem_data()
    {
        QTest::addColumn<RepeatMode>("repeat");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("expectedIndex");
        QTest::addColumn<bool>("playing");
        QTest::addColumn<bool>("reloads");

        QTest::newRow("off, middle") << RepeatMode::off << 1 << 2 << true << true;
        // With nothing to follow, the item stays loaded and goes back to 0 s, paused, ready to be
        // played again.
        QTest::newRow("off, last") << RepeatMode::off << 2 << 2 << false << false;
        QTest::newRow("all, last") << RepeatMode::all << 2 << 0 << true << true;
        // Repeat one plays the same item again without a load. It holds only for an item's own
        // end: next() still moves on, as nextAtTheEnd shows.
        QTest::newRow("one, middle") << RepeatMode::one << 1 << 1 << true << false;
    }
    void endOfAnItem()
    {
        QFETCH(RepeatMode, repeat);
        QFETCH(int, start);
        QFETCH(int, expectedIndex);
        QFETCH(bool, playing);
        QFETCH(bool, reloads);
        Rig rig;
        rig.model.setRepeatMode(repeat);
        const QList<PlayableItem> items = makeItems(3);
        QList<QUrl> finished;
        rig.model.onItemFinished = [&](const PlayableItem &item) {
            finished << item.url;
            // The index must still be that of the ended item while the callback runs. A failed
            // compare returns from the lambda only, but it still marks the test as failed.
            QCOMPARE(rig.model.index(), start);
        };
        rig.model.play(items, start);
        // Playing to 50 s first makes the 0.0 checked below a real reset and not the value from
        // the start.
        rig.playTo(50);
        const qsizetype loads = rig.loads();

        rig.backend->finishItem();

        QCOMPARE(finished, QList<QUrl>{items.at(start).url});
        QCOMPARE(rig.model.index(), expectedIndex);
        QCOMPARE(rig.model.isPlaying(), playing);
        QCOMPARE(rig.backend->isPlaying(), playing);
        QCOMPARE(rig.model.currentTime(), 0.0);
        QCOMPARE(rig.loads(), loads + (reloads ? 1 : 0));
        QVERIFY(rig.model.currentItem());
        // Until it plays again, the ended item's position is not read.
        rig.backend->setPosition(99);
        rig.model.positionTick();
        // The rows that play on take up 99 s at the tick. The paused row keeps 0, or the display
        // would jump away from the start of the item.
        QCOMPARE(rig.model.currentTime(), playing ? 99.0 : 0.0);
    }

    void tickFollowsThePlayingItem()
    {
        Rig rig;
        rig.model.play(makeItems(2), 0);
        // The spy is attached after play, so it counts only changes made from here on.
        QSignalSpy timeChanged(&rig.model, &PlayerModel::currentTimeChanged);
        rig.backend->setMediaDuration(98.5);
        rig.playTo(12.0);
        QCOMPARE(rig.model.currentTime(), 12.0);
        // The duration measured by the backend replaces the item's own, which was 100 s for index
        // 0.
        QCOMPARE(rig.model.duration(), 98.5);
        rig.model.positionTick();
        // The second tick found the same 12.0 s and told nobody.
        QCOMPARE(timeChanged.size(), 1);

        // While the user drags the slider, ticks must not pull the time back: it stays at the
        // sought 40 s although the backend says 13 s.
        rig.model.setScrubbing(true);
        rig.model.seek(40.0);
        rig.playTo(13.0);
        QCOMPARE(rig.model.currentTime(), 40.0);
        rig.model.setScrubbing(false);
        rig.playTo(41.0);
        QCOMPARE(rig.model.currentTime(), 41.0);
    }

    // The folder's own path or a path below it stops the player; a sibling whose name only
    // begins the same does not.
    void stopIfPlayingUnder_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("itemFolder");
        QTest::addColumn<bool>("stops");

        QTest::newRow("inside") << "/x/Disc"
                                << "/x/Disc" << true;
        // A plain comparison of beginnings would match here, since "/x/Disc 2" begins with
        // "/x/Disc". The match has to end at a path separator.
        QTest::newRow("sibling with a longer name") << "/x/Disc"
                                                    << "/x/Disc 2" << false;
        QTest::newRow("folder given with a slash") << "/x/Disc/"
                                                   << "/x/Disc" << true;
        QTest::newRow("deeper") << "/x"
                                << "/x/Disc" << true;
        QTest::newRow("elsewhere") << "/y"
                                   << "/x/Disc" << false;
    }
    void stopIfPlayingUnder()
    {
        QFETCH(QString, folder);
        QFETCH(QString, itemFolder);
        QFETCH(bool, stops);
        Rig rig;
        // Starts at index 1, so that the index and the duration can show whether the player was
        // reset.
        rig.model.play(makeItems(3, itemFolder), 1);
        rig.model.stopIfPlaying(QUrl::fromLocalFile(folder));

        QCOMPARE(rig.model.queue().isEmpty(), stops);
        QCOMPARE(rig.model.isPlaying(), !stops);
        QCOMPARE(rig.backend->hasItem(), !stops);
        QCOMPARE(rig.model.order().isEmpty(), stops);
        // A stopped player goes back to index 0 and duration 0. One that was left alone keeps
        // index 1 and its 100 + 1 seconds.
        QCOMPARE(rig.model.index(), stops ? 0 : 1);
        QCOMPARE(rig.model.currentTime(), 0.0);
        QCOMPARE(rig.model.duration(), stops ? 0.0 : 101.0);
    }

    void stopIfPlayingTheItemItself()
    {
        Rig rig;
        const QList<PlayableItem> items = makeItems(1, QStringLiteral("/x/Disc"));
        rig.model.play(items, 0);
        // A file's own URL stops the player too, not only that of a folder above it.
        rig.model.stopIfPlaying(items.first().url);
        QVERIFY(!rig.model.currentItem());
    }

    // New fields of queued items are taken without reloading; equal ones tell nobody.
    void refreshItems()
    {
        Rig rig;
        const QList<PlayableItem> items = makeItems(3);
        rig.model.play(items, 1);
        QSignalSpy queueChanged(&rig.model, &PlayerModel::queueChanged);
        const qsizetype loads = rig.loads();

        rig.model.refreshItems(items);
        QCOMPARE(queueChanged.size(), 0);

        QList<PlayableItem> renamed = items;
        renamed[0].title = QStringLiteral("First");
        renamed[1].title = QStringLiteral("Second");
        // This item is not in the queue. It must be passed over and not added, so the queue is
        // compared with the first three only.
        renamed.append(makeItems(1, QStringLiteral("/elsewhere")));
        rig.model.refreshItems(renamed);
        // Two of the three queued items changed, and each gives a signal of its own.
        QCOMPARE(queueChanged.size(), 2);
        QCOMPARE(rig.model.queue(), renamed.mid(0, 3));
        QCOMPARE(rig.loads(), loads);
        QCOMPARE(rig.model.index(), 1);
        // Index 1 is playing, so its new title must also reach the system's media controls,
        // without a load to carry it there.
        QCOMPARE(rig.model.mediaControls().nowPlayingInfo()->title, QStringLiteral("Second"));
    }
};

// Runs under a QCoreApplication, so no display is needed. The moc output is included after it
// because the Q_OBJECT class is declared in a .cpp.
QTEST_GUILESS_MAIN(TestPlayerModel)
#include "tst_playermodel.moc"
