// The player bar's texts, symbols and choices, as plain functions.

#include "views/library/PlayerBarRules.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace ripwell;

// Checks the functions that decide what the player bar shows, without building a bar or a player.
// Most tests are tables: each row holds the inputs and the expected results, and the slot of the
// same name calls the functions once per row. The rows sit mostly at the edges, where one layout,
// symbol or rounding gives way to the next. The layout type is registered here so that it can be a
// column in such a table.
Q_DECLARE_METATYPE(ripwell::PlayerBarLayout)

class PlayerBarRulesTest : public QObject {
    Q_OBJECT

private slots:
    void layoutByWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<PlayerBarLayout>("layout");
        // Ideal widths 900, 800, 760, 500.
        QTest::newRow("wide") << 1200 << PlayerBarLayout::full;
        QTest::newRow("exactly the full width") << 900 << PlayerBarLayout::full;
        // The full layout needs 900, so 899 falls to the next one, which needs 800.
        QTest::newRow("one short of full") << 899 << PlayerBarLayout::volumePopover;
        // 780 is less than 800 but enough for 760, so the third layout is chosen.
        QTest::newRow("folded") << 780 << PlayerBarLayout::folded;
        QTest::newRow("compact") << 600 << PlayerBarLayout::compact;
        // Even 500 does not fit here, yet a layout must be returned, so the narrowest one serves
        // as the fallback.
        QTest::newRow("nothing fits: the last") << 100 << PlayerBarLayout::compact;
    }

    void layoutByWidth()
    {
        QFETCH(int, width);
        QFETCH(PlayerBarLayout, layout);
        // The widths are listed from widest to narrowest, and the first one that fits decides the
        // layout.
        QCOMPARE(choosePlayerBarLayout({900, 800, 760, 500}, width), layout);
    }

    void volumeSymbols_data()
    {
        QTest::addColumn<float>("volume");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("mute");
        // Values must have exactly the column's type, hence the f: a plain 0.0 is a double and Qt
        // Test would reject it. Only a volume of zero gives the crossed-out speaker and "Unmute".
        QTest::newRow("0") << 0.0f << QStringLiteral("speaker.slash.fill") << QStringLiteral("Unmute");
        QTest::newRow("0.01") << 0.01f << QStringLiteral("speaker.wave.1.fill") << QStringLiteral("Mute");
        // A third of the range belongs to each number of waves, so this row and the next lie on
        // either side of the first step.
        QTest::newRow("0.33") << 0.33f << QStringLiteral("speaker.wave.1.fill") << QStringLiteral("Mute");
        QTest::newRow("0.34") << 0.34f << QStringLiteral("speaker.wave.2.fill") << QStringLiteral("Mute");
        QTest::newRow("0.67") << 0.67f << QStringLiteral("speaker.wave.3.fill") << QStringLiteral("Mute");
        QTest::newRow("1") << 1.0f << QStringLiteral("speaker.wave.3.fill") << QStringLiteral("Mute");
    }

    void volumeSymbols()
    {
        QFETCH(float, volume);
        QFETCH(QString, symbol);
        QFETCH(QString, mute);
        QCOMPARE(volumeSymbol(volume), symbol);
        QCOMPARE(muteTitle(volume), mute);
    }

    void repeatCycle()
    {
        RepeatMode mode = RepeatMode::off;
        QStringList titles;
        QStringList symbols;
        // Three clicks go through all, one and off, which brings the mode back to where it began.
        for (int click = 0; click < 3; ++click) {
            mode = nextRepeatMode(mode);
            titles.append(repeatTitle(mode));
            symbols.append(repeatSymbol(mode));
        }
        QCOMPARE(
            titles,
            (QStringList{QStringLiteral("Repeat: All"), QStringLiteral("Repeat: One"), QStringLiteral("Repeat: Off")}));
        // Off and all share a symbol, so only the title tells those two apart.
        QCOMPARE(symbols,
                 (QStringList{QStringLiteral("repeat"), QStringLiteral("repeat.1"), QStringLiteral("repeat")}));
        QCOMPARE(mode, RepeatMode::off);
    }

    void titles()
    {
        // The title names the present state, while the help names what a click will do: with
        // shuffle on, it offers to turn it off.
        QCOMPARE(shuffleTitle(true), QStringLiteral("Shuffle: On"));
        QCOMPARE(shuffleTitle(false), QStringLiteral("Shuffle: Off"));
        QCOMPARE(shuffleHelp(true), QStringLiteral("Turn shuffle off"));
        QCOMPARE(playPauseTitle(true), QStringLiteral("Pause"));
        QCOMPARE(playPauseSymbol(false), QStringLiteral("play.fill"));
        QCOMPARE(sourceBadgeText(true), QStringLiteral("Playing from the CD"));
        QCOMPARE(sourceBadgeText(false), QStringLiteral("Playing ripped files"));
        QCOMPARE(sourceBadgeSymbol(false), QStringLiteral("music.note"));
    }

    void times_data()
    {
        QTest::addColumn<double>("current");
        QTest::addColumn<double>("duration");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("upper");
        QTest::addColumn<double>("value");
        // 225 less 24 leaves 201 seconds, which reads as 3:21.
        QTest::newRow("midway") << 24.0 << 225.0 << QStringLiteral("-3:21 / 3:45") << 225.0 << 24.0;
        // The upper bound stays at 0.1 even without a length, so that the slider's range is never
        // empty.
        QTest::newRow("no duration") << 0.0 << 0.0 << QStringLiteral("-0:00 / 0:00") << 0.1 << 0.0;
        // A position past the end is held at the length, so the remaining time stops at zero and
        // does not go negative.
        QTest::newRow("past the end") << 230.0 << 225.0 << QStringLiteral("-0:00 / 3:45") << 225.0 << 225.0;
        // 3723 seconds are one hour, two minutes and three seconds; from an hour up, the minutes
        // take two digits.
        QTest::newRow("an hour and more") << 0.0 << 3723.0 << QStringLiteral("-1:02:03 / 1:02:03") << 3723.0 << 0.0;
        // An unknown length reads as dashes and falls back to the bound of 0.1, which then also
        // caps the position of 5.
        QTest::newRow("length not a number")
            << 5.0 << std::numeric_limits<double>::quiet_NaN() << QStringLiteral("-0:00 / --:--") << 0.1 << 0.1;
    }

    void times()
    {
        QFETCH(double, current);
        QFETCH(double, duration);
        QFETCH(QString, text);
        QFETCH(double, upper);
        QFETCH(double, value);
        QCOMPARE(remainingAndTotalText(current, duration), text);
        QCOMPARE(positionUpperBound(duration), upper);
        QCOMPARE(positionValue(current, duration), value);
    }

    // The two labels add up to the length shown, and the last second still playing reads -0:01.
    void elapsedAndRemainingAddUp_data()
    {
        QTest::addColumn<double>("current");
        QTest::addColumn<double>("duration");
        QTest::addColumn<QString>("elapsed");
        QTest::addColumn<QString>("remaining");
        QTest::newRow("start") << 0.0 << 225.0 << QStringLiteral("0:00") << QStringLiteral("-3:45 / 3:45");
        // Elapsed time is rounded down, and the remaining time is still the full length, so the
        // two labels change at the same moment.
        QTest::newRow("half a second in") << 0.5 << 225.0 << QStringLiteral("0:00") << QStringLiteral("-3:45 / 3:45");
        QTest::newRow("one second in") << 1.0 << 225.0 << QStringLiteral("0:01") << QStringLiteral("-3:44 / 3:45");
        QTest::newRow("the last second") << 224.3 << 225.0 << QStringLiteral("3:44") << QStringLiteral("-0:01 / 3:45");
        // Rounding 225.2 down would give 3:45 with nothing left while the song still plays. The
        // elapsed time is therefore held at 3:44, and one second remains.
        QTest::newRow("the last fraction of an uneven length")
            << 225.2 << 225.5 << QStringLiteral("3:44") << QStringLiteral("-0:01 / 3:45");
        QTest::newRow("uneven length, start")
            << 0.0 << 225.5 << QStringLiteral("0:00") << QStringLiteral("-3:45 / 3:45");
        QTest::newRow("at the end") << 225.0 << 225.0 << QStringLiteral("3:45") << QStringLiteral("-0:00 / 3:45");
        // With no length there is nothing to add up to, so the elapsed time simply counts on and
        // is not held at zero.
        QTest::newRow("length not known yet")
            << 12.4 << 0.0 << QStringLiteral("0:12") << QStringLiteral("-0:00 / 0:00");
    }

    void elapsedAndRemainingAddUp()
    {
        QFETCH(double, current);
        QFETCH(double, duration);
        QFETCH(QString, elapsed);
        QFETCH(QString, remaining);
        // Elapsed time needs the length as well, because near the end of an uneven length it
        // depends on what is left.
        QCOMPARE(elapsedText(current, duration), elapsed);
        QCOMPARE(remainingAndTotalText(current, duration), remaining);
    }
};

// Nothing here uses a widget, so the tests run without a graphical application.
QTEST_GUILESS_MAIN(PlayerBarRulesTest)
#include "tst_playerbarrules.moc"
