// The player bar over a real player and the silent backend: layouts by width, transport, seeking.

#include "views/library/PlayerBar.h"
#include "playback/PlayerModel.h"
#include "support/PlayerRig.h"
#include "views/kit/text/TabularLabel.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace ripwell;

// Drives a real player bar with mouse, keyboard and accessibility calls, then checks both what the
// bar shows and what the player model and backend were told. Each test builds its own player,
// usually queues songs, and only then builds the bar on that player's model, so the bar is
// destroyed before the model it uses. Data flows both ways: input on the bar must reach the model,
// and changes in the model must show in the bar. Controls are found by accessible name, so
// renaming one in the bar breaks the tests that look for it.
Q_DECLARE_METATYPE(ripwell::PlayerBarLayout)

namespace {

// Adds a queue of made-up songs to the shared rig, whose model, backend and temporary directory
// the tests use directly.
struct Player : testsupport::PlayerRig {
    // Durations are in seconds; the default of 225 reads as 3:45. Tests that check positions pass
    // 200 instead, so that three quarters is an even 150.
    void queue(int count, double duration = 225)
    {
        QList<PlayableItem> items;
        for (int i = 1; i <= count; ++i) {
            PlayableItem item;
            // The path only gives each song a URL of its own inside the temporary directory;
            // nothing is written there by this loop.
            item.url = QUrl::fromLocalFile(dir.filePath(QStringLiteral("%1.mp3").arg(i)));
            item.title = QStringLiteral("Song %1").arg(i);
            item.artist = QStringLiteral("Band");
            item.duration = duration;
            items.append(item);
        }
        // Playback starts at once with the first song, so a test that needs a paused player has to
        // toggle it afterwards.
        model.play(items, 0);
    }
};

// The visible control of that class with that accessible name, if any.
template <typename T>
T *visible(QWidget *bar, const QString &name)
{
    // More than one child may carry the same name, so the name alone does not decide. Visibility
    // is asked relative to the bar, which answers for the chosen layout even if the window is not
    // on the screen yet.
    for (T *child : bar->findChildren<T *>()) {
        if (child->accessibleName() == name && child->isVisibleTo(bar))
            return child;
    }
    // A control that the current layout hides gives null, just like a name that does not exist, so
    // a test can use null as proof of absence.
    return nullptr;
}

// Collects names for the layout tests to compare. Menus are left out because they are child
// widgets too, and their names would mix with those of the buttons.
QStringList visibleNames(QWidget *bar)
{
    QStringList names;
    for (QWidget *child : bar->findChildren<QWidget *>()) {
        if (!child->accessibleName().isEmpty() && child->isVisibleTo(bar) && !child->inherits("QMenu"))
            names.append(child->accessibleName());
    }
    names.sort();
    return names;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data fills the table of rows for
// the slot of the same name.
class PlayerBarTest : public QObject {
    Q_OBJECT

private slots:
    // The layoutIndex column picks an entry both in idealWidths() and in allPlayerBarLayouts, so
    // those two lists must keep the same order.
    void layoutsByWidth_data()
    {
        QTest::addColumn<int>("layoutIndex");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("hidden");
        QTest::newRow("full") << 0 << QStringList{"Mute", "Volume", "Shuffle: Off", "Repeat: Off", "Playback position"}
                              << QStringList{"Shuffle and Repeat"};
        // "Volume" is expected in every row, but as different controls: here it names the button
        // that opens the popover, while in the full layout it is the slider next to "Mute".
        QTest::newRow("volume in a popover")
            << 1 << QStringList{"Volume", "Shuffle: Off", "Repeat: Off"} << QStringList{"Mute", "Shuffle and Repeat"};
        QTest::newRow("folded") << 2 << QStringList{"Volume", "Shuffle and Repeat"}
                                << QStringList{"Mute", "Shuffle: Off", "Repeat: Off"};
        QTest::newRow("compact") << 3 << QStringList{"Volume", "Shuffle and Repeat", "Playback position"}
                                 << QStringList{"Mute", "Shuffle: Off"};
    }

    void layoutsByWidth()
    {
        QFETCH(int, layoutIndex);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, hidden);
        Player player;
        player.queue(2);
        PlayerBar bar(player.model);
        const QList<int> widths = bar.idealWidths();
        // The count is checked before any row uses its index. The widths must then fall strictly:
        // at exactly widths[i] each earlier layout is too wide, so layout i is the one to choose.
        QCOMPARE(widths.size(), 4);
        for (int i = 1; i < widths.size(); ++i)
            QVERIFY2(widths[i] < widths[i - 1], "each layout is narrower than the one before");

        // The exact ideal width is the tightest case, as one pixel less would no longer hold this
        // layout.
        bar.resize(widths[layoutIndex], bar.sizeHint().height());
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QCOMPARE(bar.currentLayout(), allPlayerBarLayouts[layoutIndex]);
        const QStringList names = visibleNames(&bar);
        for (const QString &name : shown)
            QVERIFY2(names.contains(name), qPrintable(name + QStringLiteral(" is not shown: ") + names.join(", ")));
        for (const QString &name : hidden)
            QVERIFY2(!names.contains(name), qPrintable(name + QStringLiteral(" is shown")));
        // The cover and the time labels go only in the compact layout.
        const bool compact = layoutIndex == 3;
        // Several labels may share this object name, so the loop keeps one that is visible to the
        // bar. If none is, the pointer stays null, and that must happen in the compact layout and
        // nowhere else.
        QLabel *elapsed = nullptr;
        for (QLabel *label : bar.findChildren<QLabel *>(QStringLiteral("elapsedTime")))
            elapsed = label->isVisibleTo(&bar) ? label : elapsed;
        QCOMPARE(elapsed == nullptr, compact);
        QWidget *cover = nullptr;
        for (QWidget *candidate : bar.findChildren<QWidget *>(QStringLiteral("playerCover")))
            cover = candidate->isVisibleTo(&bar) ? candidate : cover;
        QCOMPARE(cover == nullptr, compact);
        // The times tick in place: their digits keep one width.
        if (elapsed)
            QVERIFY(qobject_cast<TabularLabel *>(elapsed));
    }

    // The source badge overhangs the cover's corner and is drawn whole, in every layout with a cover.
    void sourceBadgeIsDrawnWhole_data()
    {
        QTest::addColumn<int>("layoutIndex");
        QTest::newRow("full") << 0;
        QTest::newRow("volume in a popover") << 1;
        QTest::newRow("folded") << 2;
    }
    void sourceBadgeIsDrawnWhole()
    {
        QFETCH(int, layoutIndex);
        Player player;
        player.queue(2);
        PlayerBar bar(player.model);
        bar.resize(bar.idealWidths()[layoutIndex], bar.sizeHint().height());
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        // Gathers the badges visible to the bar. Finding two would mean that parts of two layouts
        // show at once, and first() below needs at least one.
        QList<SourceBadge *> shown;
        for (SourceBadge *badge : bar.findChildren<SourceBadge *>()) {
            if (badge->isVisibleTo(&bar))
                shown << badge;
        }
        QCOMPARE(shown.size(), 1);
        SourceBadge *badge = shown.first();
        // A child widget is clipped to its parent, so the badge is drawn whole only if its
        // geometry lies inside the parent's rectangle.
        QVERIFY(badge->parentWidget()->rect().contains(badge->geometry()));
        QWidget *cover = nullptr;
        for (QWidget *candidate : bar.findChildren<QWidget *>(QStringLiteral("playerCover")))
            cover = candidate->isVisibleTo(&bar) ? candidate : cover;
        QVERIFY(cover);
        // The badge and the cover need not share a parent, so both are mapped to the bar's
        // coordinates before they are compared.
        const QRect coverInBar(cover->mapTo(&bar, QPoint(0, 0)), cover->size());
        const QRect badgeInBar(badge->mapTo(&bar, QPoint(0, 0)), badge->size());
        QVERIFY(badgeInBar.intersects(coverInBar));
        // Overlapping the cover while reaching past its bottom and right edges places the badge on
        // the lower right corner.
        QVERIFY(badgeInBar.bottom() > coverInBar.bottom());
        QVERIFY(badgeInBar.right() > coverInBar.right());
    }

    // The volume popover stands on its button: the tip of its arrow touches the middle of the
    // button's top edge, and the popover's shape is the frame with that arrow, its corners cut.
    void volumePopoverPointsAtItsButton()
    {
        Player player;
        player.queue(2);
        PlayerBar bar(player.model);
        // Index 1 is the layout that keeps the volume slider in a popover, so "Volume" is a button
        // here.
        bar.resize(bar.idealWidths()[1], bar.sizeHint().height());
        // The popover opens upwards, and this leaves 300 pixels above the bar for it. The shift
        // worked out below subtracts the same point, so the two must change together.
        bar.move(0, 300);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QAbstractButton *button = visible<QAbstractButton>(&bar, QStringLiteral("Volume"));
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        VolumePopover *popover = bar.volumePopover();
        QVERIFY(popover);
        QTRY_VERIFY(popover->isVisible());

        const QPoint top = button->mapToGlobal(QPoint(button->width() / 2, 0));
        // The test platform puts every window a little off the place it was moved to; the bar
        // shows by how much, and the popover is as far off its own.
        const QPoint shift = bar.geometry().topLeft() - QPoint(0, 300);
        // The popover was placed from the button's actual position and then moved by the platform
        // once more, so taking the shift off once gives the place it asked for.
        const QRect frame = popover->geometry().translated(-shift);
        // QRect::bottom() is the last row inside the rectangle, hence the 1: a popover at y 200
        // and 100 high has its bottom at 299 and touches a button whose top is at 300.
        QCOMPARE(frame.bottom() + 1, top.y());
        // The tip is the pixel just above the button's top edge, given in the popover's own
        // coordinates, which are those its mask uses.
        const QPoint tip = top - frame.topLeft() - QPoint(0, 1);
        const QRegion shape = popover->mask();
        QVERIFY(!shape.isEmpty());
        QVERIFY2(shape.contains(tip), "no arrow over the button");
        // The tip lies in the popover's lowest row, where only the arrow belongs to the shape, so
        // both ends of that row must be outside the mask.
        QVERIFY(!shape.contains(QPoint(0, popover->height() - 1)));
        QVERIFY(!shape.contains(QPoint(popover->width() - 1, popover->height() - 1)));
        QVERIFY(!shape.contains(QPoint(0, 0)));
        popover->close();
    }

    // Opened by its key, the narrow bar's volume popover has the focus on its slider and is in
    // the accessibility tree while it is open: a dialog named "Volume" whose parent is the bar,
    // which counts it among its children. Escape closes it, and the bar's children are as before.
    void volumePopoverIsInTheAccessibleTree()
    {
        Player player;
        player.queue(2);
        // The starting volume is what the slider must later read as "40 %", and what the arrow key
        // steps up from.
        player.model.setVolume(0.4f);
        PlayerBar bar(player.model);
        bar.resize(bar.idealWidths()[1], bar.sizeHint().height());
        bar.show();
        // Keyboard focus goes to widgets of the active window, so the bar must be active before
        // the key presses and focus checks below.
        QApplication::setActiveWindow(&bar);
        QVERIFY(QTest::qWaitForWindowActive(&bar));
        QAccessibleInterface *barAccessible = QAccessible::queryAccessibleInterface(&bar);
        QVERIFY(barAccessible);
        // Counted while the popover is closed, as the base for the one extra child when it opens
        // and for the return to normal after Escape.
        const int children = barAccessible->childCount();
        QAbstractButton *button = visible<QAbstractButton>(&bar, QStringLiteral("Volume"));
        QVERIFY(button);
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Space);
        VolumePopover *popover = bar.volumePopover();
        QVERIFY(popover);
        QTRY_VERIFY(popover->isVisible());

        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(popover);
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::Dialog);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Volume"));
        QCOMPARE(accessible->parent(), barAccessible);
        QCOMPARE(barAccessible->childCount(), children + 1);
        // Position and child must agree in both directions, as a screen reader may walk the tree
        // either way.
        const int index = barAccessible->indexOfChild(accessible);
        QVERIFY(index >= 0);
        QCOMPARE(barAccessible->child(index), accessible);

        // The focused slider is reached from the bar down, and the bar from it up.
        QTRY_VERIFY(qobject_cast<QSlider *>(QApplication::focusWidget()));
        // The bar has a position slider as well, so it is not enough that some slider has the
        // focus: it must be the one in the popover.
        QVERIFY(popover->isAncestorOf(QApplication::focusWidget()));
        QAccessibleInterface *focused = QAccessible::queryAccessibleInterface(QApplication::focusWidget());
        QVERIFY(focused && focused->state().focused);
        QAccessibleInterface *up = focused;
        // Climbs parent by parent and stops at the bar, or at null if a link is missing, in which
        // case the comparison fails.
        while (up && up != barAccessible)
            up = up->parent();
        QCOMPARE(up, barAccessible);
        QAccessibleInterface *down = barAccessible;
        // The same walk downwards, following the focused child at each level. Both walks have to
        // pass through the popover's own entry in the tree.
        while (down && down != focused)
            down = down->focusChild();
        QCOMPARE(down, focused);
        QCOMPARE(focused->text(QAccessible::Value), QStringLiteral("40 %"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        // One press of Right adds five per cent, from 0.40 to 0.45, and reaches the model while
        // the popover is still open.
        QCOMPARE(player.model.volume(), 0.45f);

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        // Waits until the bar has no popover at all, not merely a hidden one, because the child
        // count below is read right after.
        QTRY_VERIFY(!bar.volumePopover());
        QCOMPARE(barAccessible->childCount(), children);
    }

    void nextWhilePausedStaysPaused()
    {
        Player player;
        player.queue(3);
        // The queue starts out playing, so one toggle pauses it; the next line makes sure of that
        // before the button is tried.
        player.model.togglePlayPause();
        QVERIFY(!player.model.isPlaying());
        PlayerBar bar(player.model);
        bar.resize(bar.sizeHint());
        bar.show();
        QAbstractButton *next = visible<QAbstractButton>(&bar, QStringLiteral("Next"));
        QVERIFY(next);
        QVERIFY(next->isEnabled());
        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(player.model.index(), qsizetype(1));
        QVERIFY(!player.model.isPlaying());
        // The button is named after what a click would do, so "Play" being visible shows that the
        // bar too regards the player as paused.
        QCOMPARE(visible<QAbstractButton>(&bar, QStringLiteral("Play")) != nullptr, true);
    }

    void nextDisabledAtTheEndUnlessRepeating()
    {
        Player player;
        // With a single song the first one is also the last, so there is nowhere to go until
        // repeat is turned on.
        player.queue(1);
        PlayerBar bar(player.model);
        bar.resize(bar.sizeHint());
        bar.show();
        QAbstractButton *next = visible<QAbstractButton>(&bar, QStringLiteral("Next"));
        QVERIFY(!next->isEnabled());
        // The first click on repeat goes from off to all. The Next button found earlier must then
        // become enabled in place, without being looked up again.
        QTest::mouseClick(visible<QAbstractButton>(&bar, QStringLiteral("Repeat: Off")), Qt::LeftButton);
        QCOMPARE(player.model.repeatMode(), RepeatMode::all);
        QVERIFY(next->isEnabled());
        QVERIFY(visible<QAbstractButton>(&bar, QStringLiteral("Repeat: All")));
    }

    void dragSetsScrubbingAndSeeks()
    {
        Player player;
        player.queue(1, 200);
        PlayerBar bar(player.model);
        bar.resize(bar.sizeHint());
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QSlider *slider = visible<QSlider>(&bar, QStringLiteral("Playback position"));
        QVERIFY(slider);
        // The slider counts in milliseconds while the model counts in seconds: 200 seconds give a
        // maximum of 200000.
        QCOMPARE(slider->maximum(), 200000);
        // The spy is set up before the press so that it counts both changes, scrubbing turned on
        // by the press and off by the release.
        QSignalSpy scrubbing(&player.model, &PlayerModel::isScrubbingChanged);

        // A drag as the style sees it: pressed on the handle, moved, released.
        slider->setSliderDown(true);
        QVERIFY(player.model.isScrubbing());
        slider->setSliderPosition(50000);
        QCOMPARE(player.model.currentTime(), 50.0);
        // The seek is already recorded while the handle is still held down, so the sound follows
        // the drag and does not wait for the release.
        QVERIFY(player.backend->calls.contains(QStringLiteral("seek 50")));
        slider->setSliderDown(false);
        QVERIFY(!player.model.isScrubbing());
        QCOMPARE(scrubbing.count(), 2);
    }

    void modelUpdatesDoNotSeek()
    {
        Player player;
        player.queue(1, 200);
        PlayerBar bar(player.model);
        bar.show();
        // Cleared after the bar is built, so that only calls caused by the tick below are left to
        // examine.
        player.backend->calls.clear();
        player.backend->setPosition(12.0);
        player.model.positionTick();
        QCOMPARE(player.model.currentTime(), 12.0);
        QSlider *slider = visible<QSlider>(&bar, QStringLiteral("Playback position"));
        QCOMPARE(slider->value(), 12000);
        // Moving the slider from the model must not come back as a seek, or each tick would
        // disturb playback. The calls are joined into one string so that a seek to any position is
        // found.
        QVERIFY(!player.backend->calls.join(',').contains(QStringLiteral("seek")));
    }

    // A click on a slider's groove takes the value clicked; an arrow key moves a step a person can
    // hear: seconds of the track, a few per cent of the volume.
    void slidersClickAndStep_data()
    {
        QTest::addColumn<QString>("slider");
        QTest::addColumn<QString>("input");  // "click at 75%", "Right", "Left", "PageUp"
        QTest::addColumn<double>("seconds"); // the position afterwards, or -1
        QTest::addColumn<int>("volume");     // the volume in per cent afterwards, or -1
        // The click lands at three quarters of the groove: 150 of 200 seconds.
        QTest::newRow("position, click") << QStringLiteral("Playback position") << QStringLiteral("click") << 150.0
                                         << -1;
        // An arrow key moves five seconds from the start at 60, so Right gives 65 and Left 55. The
        // volume rows move five per cent from 40 in the same way.
        QTest::newRow("position, Right") << QStringLiteral("Playback position") << QStringLiteral("Right") << 65.0
                                         << -1;
        QTest::newRow("position, Left") << QStringLiteral("Playback position") << QStringLiteral("Left") << 55.0 << -1;
        QTest::newRow("volume, click") << QStringLiteral("Volume") << QStringLiteral("click") << -1.0 << 75;
        QTest::newRow("volume, Right") << QStringLiteral("Volume") << QStringLiteral("Right") << -1.0 << 45;
        QTest::newRow("volume, Left") << QStringLiteral("Volume") << QStringLiteral("Left") << -1.0 << 35;
    }

    void slidersClickAndStep()
    {
        QFETCH(QString, slider);
        QFETCH(QString, input);
        QFETCH(double, seconds);
        QFETCH(int, volume);
        Player player;
        player.queue(1, 200);
        player.model.setVolume(0.4f);
        PlayerBar bar(player.model);
        // At this width the volume slider stands in the bar itself, so both sliders can be found
        // and used without opening a popover.
        bar.resize(2000, bar.sizeHint().height());
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        player.backend->setPosition(60.0);
        player.model.positionTick();
        QSlider *shown = nullptr;
        for (QSlider *child : bar.findChildren<QSlider *>())
            if (child->accessibleName() == slider && child->isVisible())
                shown = child;
        QVERIFY(shown);
        if (input == QLatin1String("click")) {
            // Three quarters along the groove, away from the handle.
            QStyleOptionSlider option;
            // The option describes the slider to the style by hand, because QSlider's own method
            // for filling it in is protected.
            option.initFrom(shown);
            option.orientation = shown->orientation();
            option.minimum = shown->minimum();
            option.maximum = shown->maximum();
            option.sliderPosition = shown->sliderPosition();
            const QRect groove =
                shown->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, shown);
            const QRect handle =
                shown->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, shown);
            // The middle of the handle travels only the groove's width less one handle. With a
            // groove of 210 and a handle of 10 the span is 200, and three quarters lies at 5 + 150
            // = 155 from the left.
            const int span = groove.width() - handle.width();
            const QPoint at(groove.left() + handle.width() / 2 + span * 3 / 4, groove.center().y());
            QTest::mouseClick(shown, Qt::LeftButton, {}, at);
        } else {
            shown->setFocus();
            QTest::keyClick(shown, input == QLatin1String("Right") ? Qt::Key_Right : Qt::Key_Left);
        }
        // A click lands on a whole pixel, so the result may be off by up to one second or one per
        // cent. A negative expectation skips the check that does not concern this slider.
        if (seconds >= 0)
            QVERIFY2(qAbs(player.model.currentTime() - seconds) <= 1.0,
                     qPrintable(QString::number(player.model.currentTime())));
        if (volume >= 0)
            QVERIFY2(qAbs(player.model.volume() * 100 - volume) <= 1.0,
                     qPrintable(QString::number(player.model.volume())));
    }

    void slidersReadAsTheyShow_data()
    {
        QTest::addColumn<QString>("slider");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<double>("value"); // the number the bus carries, in the unit shown
        // 65 seconds read as 1:05, and the track's 200 seconds as 3:20.
        QTest::newRow("position") << QStringLiteral("Playback position") << QStringLiteral("1:05 of 3:20") << 65.0;
        QTest::newRow("volume") << QStringLiteral("Volume") << QStringLiteral("40 %") << 40.0;
    }

    // A screen reader hears the slider's value as the bar shows it, not the position it counts in.
    void slidersReadAsTheyShow()
    {
        QFETCH(QString, slider);
        QFETCH(QString, expected);
        QFETCH(double, value);
        Player player;
        player.queue(1, 200);
        player.model.setVolume(0.4f);
        PlayerBar bar(player.model);
        // Wide enough for the volume slider beside the other buttons.
        bar.resize(2000, bar.sizeHint().height());
        bar.show();
        player.backend->setPosition(65.0);
        player.model.positionTick();
        QSlider *shown = nullptr;
        for (QSlider *child : bar.findChildren<QSlider *>()) {
            if (child->accessibleName() == slider)
                shown = child;
        }
        QVERIFY(shown);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(shown);
        QVERIFY(accessible && accessible->valueInterface());
        QCOMPARE(accessible->text(QAccessible::Value), expected);
        // The bus carries a value only as a number: the text is the slider's text and its
        // description too, and the number is in the unit the text shows.
        QVERIFY(accessible->textInterface());
        QCOMPARE(accessible->textInterface()->text(0, accessible->textInterface()->characterCount()), expected);
        QCOMPARE(accessible->text(QAccessible::Description), expected);
        // The number is in seconds or per cent, so the position must give 65 and not the 65000
        // milliseconds the slider holds.
        QCOMPARE(accessible->valueInterface()->currentValue().toDouble(), value);
        // Set through the bus in that unit, the slider moves there.
        accessible->valueInterface()->setCurrentValue(value / 2);
        // Half of 65 is 32.5 seconds, so the conversion back to the slider's own unit must keep
        // fractions of a second.
        QCOMPARE(accessible->valueInterface()->currentValue().toDouble(), value / 2);
    }

    void emptyPlayer()
    {
        // Nothing is queued, so the bar has to cope with a model that has no current song.
        Player player;
        PlayerBar bar(player.model);
        bar.resize(bar.idealWidths().constFirst(), bar.sizeHint().height());
        bar.show();
        QVERIFY(!visible<QAbstractButton>(&bar, QStringLiteral("Next"))->isEnabled());
        QSlider *slider = visible<QSlider>(&bar, QStringLiteral("Playback position"));
        // Without a length the range is a tenth of a second, 100 milliseconds, rather than empty.
        QCOMPARE(slider->maximum(), 100);
        QVERIFY(visible<QWidget>(&bar, QStringLiteral("Playing ripped files")));
        QLabel *remaining = bar.findChild<QLabel *>(QStringLiteral("remainingTime"));
        QCOMPARE(remaining->text(), QStringLiteral("-0:00 / 0:00"));
    }

    void muteAndFoldedMenu()
    {
        Player player;
        player.queue(2);
        PlayerBar bar(player.model);
        bar.resize(bar.idealWidths().constFirst(), bar.sizeHint().height());
        bar.show();
        // Assistive tools read the help as plain words, not as the tooltip's markup.
        QAbstractButton *mute = visible<QAbstractButton>(&bar, QStringLiteral("Mute"));
        QCOMPARE(QAccessible::queryAccessibleInterface(mute)->text(QAccessible::Description), QStringLiteral("Mute"));
        QTest::mouseClick(mute, Qt::LeftButton);
        QCOMPARE(player.model.volume(), 0.0f);
        // Looked up again by its new name: once the volume is 0, the visible button offers the
        // opposite action.
        QAbstractButton *unmute = visible<QAbstractButton>(&bar, QStringLiteral("Unmute"));
        QVERIFY(unmute);
        QCOMPARE(QAccessible::queryAccessibleInterface(unmute)->text(QAccessible::Description),
                 QStringLiteral("Unmute"));

        // The folded layout's menu reaches the same settings.
        bar.resize(bar.idealWidths()[2], bar.sizeHint().height());
        auto *menuButton = visible<QToolButton>(&bar, QStringLiteral("Shuffle and Repeat"));
        QVERIFY(menuButton && menuButton->menu());
        // The entries are taken by position, shuffle first and the repeat submenu second, so
        // reordering the menu breaks this test.
        QAction *shuffle = menuButton->menu()->actions().constFirst();
        QCOMPARE(shuffle->text(), QStringLiteral("Shuffle"));
        // Triggering acts as if the entry had been chosen, without opening the menu, and its check
        // mark must then agree with the model.
        shuffle->trigger();
        QVERIFY(player.model.isShuffled());
        QVERIFY(shuffle->isChecked());
        QMenu *repeat = menuButton->menu()->actions().at(1)->menu();
        QVERIFY(repeat);
        // The third entry repeats one song. The first must be unchecked afterwards, as the repeat
        // choices exclude each other.
        repeat->actions().at(2)->trigger();
        QCOMPARE(player.model.repeatMode(), RepeatMode::one);
        QVERIFY(repeat->actions().at(2)->isChecked());
        QVERIFY(!repeat->actions().at(0)->isChecked());
    }
};

// Widgets need a QApplication, which this macro creates before it runs the tests.
QTEST_MAIN(PlayerBarTest)
#include "tst_playerbar.moc"
