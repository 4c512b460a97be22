/*
 * Checks the pure rules behind a track row: the colour and contents of its status cell, its
 * context menu, which row counts as playing, and what playing a track does. Where a slot has a
 * twin ending in _data, Qt Test runs the twin first and then calls the slot once per row, so the
 * addColumn names and types must match the QFETCH lines. The small builders at the top supply the
 * palettes, tracks and file URLs. No window, disc or rip is involved; states are built by hand and
 * passed in.
 */
#include "views/disc/TrackRowRules.h"
#include "views/kit/look/Colors.h"

#include <QTest>

using namespace ripwell;

namespace {

using Kind = StatusCellContent::Kind;
using Tone = StatusCellContent::Tone;
using States = QMap<qint64, TrackRipState>;

QUrl discFile(qint64 n)
{
    // The folder and the extension both differ from those of savedFile, so the two URLs for one
    // track number are never equal and a match shows which source was meant.
    return QUrl::fromLocalFile(QStringLiteral("/cd/%1 Audio Track.aiff").arg(n));
}
QUrl savedFile(qint64 n)
{
    return QUrl::fromLocalFile(QStringLiteral("/music/Band/Album/%1 Song.mp3").arg(n));
}

// Window and Base get separate colours because the contrast test measures against Base, the
// background of the table. Roles not set here keep their QPalette defaults.
QPalette schemeOn(const QColor &window, const QColor &text, const QColor &base)
{
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::Text, text);
    return palette;
}

// Track n sits at index n - 1, which the playing test relies on when it looks up the expected
// flag.
QList<AudioDisc::Track> fourTracks()
{
    QList<AudioDisc::Track> tracks;
    for (qint64 n = 1; n <= 4; ++n)
        tracks.append(AudioDisc::Track{n, 180, discFile(n), std::nullopt});
    return tracks;
}

} // namespace

// The macro has to stand outside every namespace, with the type fully qualified, and before the
// first addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(std::optional<ripwell::TrackRipState>)

class TestTrackRowRules : public QObject {
    Q_OBJECT

private slots:
    // Every word a status cell shows ("Waiting", "Verified", "Reads differed", a failure) reads as
    // body text on the table, in light and dark schemes.
    void statusTonesReadOnTheTable_data()
    {
        QTest::addColumn<QPalette>("palette");
        // Enums travel through the data table as int, which needs no metatype of its own; the test
        // casts the value back to Tone.
        QTest::addColumn<int>("tone");
        const QPalette light = schemeOn(QColor(0xef, 0xef, 0xef), Qt::black, Qt::white);
        const QPalette dark = schemeOn(QColor(0x2a, 0x2e, 0x32), QColor(0xfc, 0xfc, 0xfc), QColor(0x1b, 0x1e, 0x20));
        // Two palettes times four tones give eight rows, named like "dark failed".
        for (const auto &[name, palette] : {std::pair{"light", light}, std::pair{"dark", dark}}) {
            for (const auto &[toneName, tone] : {std::pair{"waiting", Tone::tertiary}, std::pair{"done", Tone::green},
                                                 std::pair{"differed", Tone::orange}, std::pair{"failed", Tone::red}})
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(name), QLatin1String(toneName))))
                    << palette << int(tone);
        }
    }
    void statusTonesReadOnTheTable()
    {
        QFETCH(QPalette, palette);
        QFETCH(int, tone);
        const QColor color = toneColor(Tone(tone), palette);
        const QColor base = palette.color(QPalette::Base);
        const qreal ratio = Colors::contrastRatio(color, base);
        // The failure message prints the tone with its alpha, since a translucent tone would look
        // different from its plain RGB value.
        QVERIFY2(
            ratio >= Colors::kTextContrast,
            qPrintable(
                QStringLiteral("%1 on %2: %3:1").arg(color.name(QColor::HexArgb), base.name()).arg(ratio, 0, 'f', 2)));
    }

    void statusCell_data()
    {
        QTest::addColumn<std::optional<TrackRipState>>("state");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("tone");
        QTest::addColumn<double>("bar");
        QTest::addColumn<bool>("hasToolTip");

        // Line breaks, a percent sign and a single backslash (escaped in the source) would show up
        // any formatting, trimming or escaping of the message.
        const QString threeLines =
            QStringLiteral("Line one of the failure\nline two\nline three with 100% \\ odd text");
        // The tone given here is only a filler: the test skips the tone of an empty cell.
        QTest::newRow("no state") << std::optional<TrackRipState>() << int(Kind::empty) << QString() << QString()
                                  << int(Tone::secondary) << 0.0 << false;
        QTest::newRow("waiting") << std::optional(TrackRipState::waiting()) << int(Kind::text) << QString()
                                 << QStringLiteral("Waiting") << int(Tone::tertiary) << 0.0 << false;
        QTest::newRow("active") << std::optional(TrackRipState::active(RipPhase::reading, 0.42)) << int(Kind::progress)
                                << QString() << QStringLiteral("42%") << int(Tone::secondary) << 0.42 << false;
        // Progress can overshoot: 1.01 still reads "101%", while the bar stops at 1.0.
        QTest::newRow("active past the end")
            << std::optional(TrackRipState::active(RipPhase::encoding, 1.01)) << int(Kind::progress) << QString()
            << QStringLiteral("101%") << int(Tone::secondary) << 1.0 << false;
        // The second argument of done picks the wording: nullopt gives "Done", true gives
        // "Verified" and false gives "Reads differed".
        QTest::newRow("done") << std::optional(TrackRipState::done(savedFile(1), std::nullopt)) << int(Kind::label)
                              << QStringLiteral("checkmark.circle.fill") << QStringLiteral("Done") << int(Tone::green)
                              << 0.0 << false;
        QTest::newRow("verified") << std::optional(TrackRipState::done(savedFile(1), true)) << int(Kind::label)
                                  << QStringLiteral("checkmark.circle.fill") << QStringLiteral("Verified")
                                  << int(Tone::green) << 0.0 << false;
        QTest::newRow("reads differed") << std::optional(TrackRipState::done(savedFile(1), false)) << int(Kind::label)
                                        << QStringLiteral("exclamationmark.triangle.fill")
                                        << QStringLiteral("Reads differed") << int(Tone::orange) << 0.0 << true;
        // The cell text holds all three lines; the limit on how many are shown is a separate
        // field, maxLines.
        QTest::newRow("failed, verbatim")
            << std::optional(TrackRipState::failed(threeLines)) << int(Kind::label)
            << QStringLiteral("xmark.octagon.fill") << threeLines << int(Tone::red) << 0.0 << true;
    }
    void statusCell()
    {
        QFETCH(std::optional<TrackRipState>, state);
        QFETCH(int, kind);
        QFETCH(QString, symbol);
        QFETCH(QString, text);
        QFETCH(int, tone);
        QFETCH(double, bar);
        QFETCH(bool, hasToolTip);

        const StatusCellContent cell = statusCellContent(state);
        QCOMPARE(int(cell.kind), kind);
        QCOMPARE(cell.symbol, symbol);
        QCOMPARE(cell.text, text);
        if (cell.kind != Kind::empty)
            QCOMPARE(int(cell.tone), tone);
        // QCOMPARE allows doubles a tiny relative difference, so 0.42 need not match bit for bit,
        // but an expected 0.0 is met only by zero.
        QCOMPARE(cell.barValue, bar);
        // Only the presence of a tooltip is checked here; the exact wording is compared in
        // failureKeepsTwoLinesAndTheWholeMessage.
        QCOMPARE(!cell.toolTip.isEmpty(), hasToolTip);
    }

    void failureKeepsTwoLinesAndTheWholeMessage()
    {
        // Three lines against a limit of two, so the last one can be read only in the tooltip.
        const QString message = QStringLiteral("a\nb\nc");
        const StatusCellContent cell = statusCellContent(TrackRipState::failed(message));
        QCOMPARE(cell.maxLines, 2);
        QCOMPARE(cell.toolTip, message);
        QCOMPARE(
            statusCellContent(TrackRipState::done(savedFile(1), false)).toolTip,
            QStringLiteral("Two reads of this track didn’t match, even after retries. It may have audible errors."));
    }

    void menu_data()
    {
        QTest::addColumn<QList<qint64>>("rows");
        QTest::addColumn<bool>("running");
        QTest::addColumn<std::optional<TrackMenu>>("expected");

        const States states{{2, TrackRipState::done(savedFile(2), true)},
                            {5, TrackRipState::failed(QStringLiteral("x"))}};
        QTest::newRow("no rows: no menu") << QList<qint64>{} << false << std::optional<TrackMenu>();
        // The menu belongs to the lowest track number, not to the first row passed: 5, 2, 9 gives
        // 2.
        QTest::newRow("smallest of 5, 2, 9, saved")
            << QList<qint64>{5, 2, 9} << false << std::optional(TrackMenu{2, true, savedFile(2)});
        QTest::newRow("failed track: disc only")
            << QList<qint64>{9, 5} << false << std::optional(TrackMenu{5, true, {}});
        // A running rip turns the flag off but still offers the saved file.
        QTest::newRow("during a rip") << QList<qint64>{2} << true << std::optional(TrackMenu{2, false, savedFile(2)});
    }
    void menu()
    {
        QFETCH(QList<qint64>, rows);
        QFETCH(bool, running);
        QFETCH(std::optional<TrackMenu>, expected);
        // Track 2 has a saved file, track 5 failed and track 9 has no state at all.
        const States states{{2, TrackRipState::done(savedFile(2), true)},
                            {5, TrackRipState::failed(QStringLiteral("x"))}};
        QCOMPARE(trackMenu(rows, states, running), expected);
    }

    void playing_data()
    {
        QTest::addColumn<std::optional<QUrl>>("current");
        QTest::addColumn<std::optional<qint64>>("playingRow");
        QTest::addColumn<QList<bool>>("currentRows"); // isCurrent of rows 1 … 4

        QTest::newRow("nothing plays") << std::optional<QUrl>() << std::optional<qint64>()
                                       << QList<bool>{false, false, false, false};
        // Track 4 also has a saved file in the states, yet its disc URL must still lead back to
        // row 4.
        QTest::newRow("track 4 from the disc")
            << std::optional(discFile(4)) << std::optional<qint64>(4) << QList<bool>{false, false, false, true};
        QTest::newRow("the saved file of track 4")
            << std::optional(savedFile(4)) << std::optional<qint64>(4) << QList<bool>{false, false, false, true};
        // Track 3 failed: its would-be file is no reason to mark it.
        QTest::newRow("a file of no row")
            << std::optional(savedFile(3)) << std::optional<qint64>() << QList<bool>{false, false, false, false};
    }
    void playing()
    {
        QFETCH(std::optional<QUrl>, current);
        QFETCH(std::optional<qint64>, playingRow);
        QFETCH(QList<bool>, currentRows);
        const States states{{3, TrackRipState::failed(QStringLiteral("x"))},
                            {4, TrackRipState::done(savedFile(4), std::nullopt)}};
        QCOMPARE(playingTrackNumber(fourTracks(), states, current), playingRow);
        // Testing current first keeps an empty optional from being dereferenced when nothing
        // plays.
        const auto isCurrent = [&](const QUrl &url) { return current && url == *current; };
        for (const AudioDisc::Track &track : fourTracks()) {
            // QMap::value returns a default-constructed state for a missing key, so contains is
            // needed to pass "no state" for tracks 1 and 2.
            const std::optional<TrackRipState> state =
                states.contains(track.number) ? std::optional(states.value(track.number)) : std::nullopt;
            QCOMPARE(isCurrentTrack(track, state, isCurrent), currentRows[track.number - 1]);
        }
    }

    void playTrackChoosesTheSavedFile()
    {
        // Track 1 is saved, track 2 is still encoding and track 3 has no entry; the last two must
        // be treated alike.
        const States states{{1, TrackRipState::done(savedFile(1), true)},
                            {2, TrackRipState::active(RipPhase::encoding, 0.5)}};
        QCOMPARE(playTrackAction(1, states), PlayTrackAction::playDiscTrack);
        QCOMPARE(playTrackAction(2, states), PlayTrackAction::playDisc);
        QCOMPARE(playTrackAction(3, states), PlayTrackAction::playDisc);
        // While a rip reads the disc only saved files play.
        QVERIFY(canPlayTrack(1, states, true));
        QVERIFY(!canPlayTrack(2, states, true));
        QVERIFY(!canPlayTrack(3, states, true));
        // Same track and states as the line above: only the running flag changes the answer.
        QVERIFY(canPlayTrack(3, states, false));
    }
};

// The moc include below is needed because the Q_OBJECT class is defined in this .cpp and not in a
// header.
QTEST_MAIN(TestTrackRowRules)
#include "tst_trackrowrules.moc"
