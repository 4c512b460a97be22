/*
 * Turns player state into what a player bar shows: which layout fits, titles, symbol names, slider
 * range and time texts. The functions are free, keep no state and work from their arguments alone,
 * so they can be called in any order. The time texts share one rounding: the remaining seconds are
 * worked out first and the elapsed seconds are derived from them, so that both add up to the shown
 * length.
 */
#include "views/library/PlayerBarRules.h"

#include "engine/AlbumInfo.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <optional>

namespace ripwell {

namespace {

// Gives these free functions a tr() whose context is ripwell::PlayerBar; translations are looked
// up under that name, so changing it loses them.
struct PlayerBarText {
    Q_DECLARE_TR_FUNCTIONS(ripwell::PlayerBar)
};

// The shortest position range: an item whose length is not known yet still gets a slider.
constexpr double kMinimumRange = 0.1;

} // namespace

// Widths pair with allPlayerBarLayouts by index and must come widest first, as the first fit wins.
// With 900, 700, 500, 300 and 650 available, the third layout is chosen. If none fits, or the list
// is empty, the result is compact.
PlayerBarLayout choosePlayerBarLayout(const QList<int> &idealWidths, int available)
{
    const qsizetype count = std::min<qsizetype>(idealWidths.size(), std::size(allPlayerBarLayouts));
    for (qsizetype i = 0; i < count; ++i) {
        if (idealWidths[i] <= available)
            return allPlayerBarLayouts[i];
    }
    return PlayerBarLayout::compact;
}

QString volumeSymbol(float volume)
{
    // Only exactly zero counts as muted, the same test as in muteTitle, so the slashed speaker and
    // "Unmute" appear together; 0.01 already shows one wave.
    if (volume == 0.0f)
        return QStringLiteral("speaker.slash.fill");
    if (volume < 0.34f)
        return QStringLiteral("speaker.wave.1.fill");
    if (volume < 0.67f)
        return QStringLiteral("speaker.wave.2.fill");
    return QStringLiteral("speaker.wave.3.fill");
}

QString muteTitle(float volume)
{
    return volume == 0.0f ? PlayerBarText::tr("Unmute") : PlayerBarText::tr("Mute");
}

QString playPauseTitle(bool isPlaying)
{
    return isPlaying ? PlayerBarText::tr("Pause") : PlayerBarText::tr("Play");
}

QString playPauseSymbol(bool isPlaying)
{
    return isPlaying ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
}

// Names the current state, while shuffleHelp names what a click would do.
QString shuffleTitle(bool isShuffled)
{
    return isShuffled ? PlayerBarText::tr("Shuffle: On") : PlayerBarText::tr("Shuffle: Off");
}

QString shuffleHelp(bool isShuffled)
{
    return isShuffled ? PlayerBarText::tr("Turn shuffle off") : PlayerBarText::tr("Turn shuffle on");
}

// The cycle is off, all, one, then off again.
RepeatMode nextRepeatMode(RepeatMode mode)
{
    switch (mode) {
    case RepeatMode::off:
        return RepeatMode::all;
    case RepeatMode::all:
        return RepeatMode::one;
    case RepeatMode::one:
        break;
    }
    return RepeatMode::off;
}

QString repeatTitle(RepeatMode mode)
{
    switch (mode) {
    case RepeatMode::all:
        return PlayerBarText::tr("Repeat: All");
    case RepeatMode::one:
        return PlayerBarText::tr("Repeat: One");
    case RepeatMode::off:
        break;
    }
    return PlayerBarText::tr("Repeat: Off");
}

// Off and all share a symbol, so it cannot tell them apart; repeatTitle does.
QString repeatSymbol(RepeatMode mode)
{
    return mode == RepeatMode::one ? QStringLiteral("repeat.1") : QStringLiteral("repeat");
}

QString repeatChoiceTitle(RepeatMode mode)
{
    switch (mode) {
    case RepeatMode::all:
        return PlayerBarText::tr("All");
    case RepeatMode::one:
        return PlayerBarText::tr("One");
    case RepeatMode::off:
        break;
    }
    return PlayerBarText::tr("Off");
}

double positionUpperBound(double duration)
{
    // Written so that a length that is not a number also gets the shortest range.
    return duration > kMinimumRange ? duration : kMinimumRange;
}

// Clamps the position into the slider's range: with a length of 200, -1 gives 0 and 250 gives 200.
double positionValue(double currentTime, double duration)
{
    const double upper = positionUpperBound(duration);
    return currentTime < upper ? std::max(currentTime, 0.0) : upper;
}

namespace {

// The length shown: whole seconds, rounded down as every track time is.
qint64 shownLength(double duration)
{
    return duration > 0 ? qint64(std::floor(duration)) : 0;
}

// Whole seconds left, rounded up and never more than the length shown; none when the length is
// not known as a number.
std::optional<qint64> shownRemaining(double currentTime, double duration)
{
    // Must precede the rounding, since infinity or NaN has no valid conversion to qint64.
    if (!std::isfinite(duration) || !std::isfinite(currentTime))
        return std::nullopt;
    const double left = duration - std::max(currentTime, 0.0);
    if (left <= 0)
        return 0;
    // At the start of 200.5 seconds, rounding up gives 201; the cap keeps it at 200, so elapsed
    // starts at 0 and not -1.
    return std::min(qint64(std::ceil(left)), shownLength(duration));
}

} // namespace

QString elapsedText(double currentTime, double duration)
{
    const std::optional<qint64> remaining = shownRemaining(currentTime, duration);
    // With a length of 0 the remaining time is 0 too, and the subtraction would hold the display
    // at zero; the current time is shown directly instead.
    if (!remaining || duration <= 0)
        return formatTrackTime(currentTime);
    // At 10.25 of 200.5 seconds, 190.25 are left, shown as 191, so elapsed is 200 - 191 = 9.
    return formatTrackTime(double(shownLength(duration) - *remaining));
}

QString positionText(double currentTime, double duration)
{
    if (duration <= 0)
        return elapsedText(currentTime, duration);
    return PlayerBarText::tr("%1 of %2").arg(elapsedText(currentTime, duration), formatTrackTime(duration));
}

QString remainingAndTotalText(double currentTime, double duration)
{
    // Zero when the length is not known as a number.
    const qint64 remaining = shownRemaining(currentTime, duration).value_or(0);
    return QStringLiteral("-%1 / %2").arg(formatTrackTime(double(remaining)), formatTrackTime(duration));
}

QString sourceBadgeText(bool isFromCD)
{
    return isFromCD ? PlayerBarText::tr("Playing from the CD") : PlayerBarText::tr("Playing ripped files");
}

QString sourceBadgeSymbol(bool isFromCD)
{
    return isFromCD ? QStringLiteral("opticaldisc.fill") : QStringLiteral("music.note");
}

} // namespace ripwell
