#pragma once

#include "playback/PlayableItem.h"

#include <QList>
#include <QString>

namespace ripwell {

// The player bar's layouts, widest first: the bar shows the first whose ideal width fits.
enum class PlayerBarLayout { full, volumePopover, folded, compact };

inline constexpr PlayerBarLayout allPlayerBarLayouts[] = {PlayerBarLayout::full, PlayerBarLayout::volumePopover,
                                                          PlayerBarLayout::folded, PlayerBarLayout::compact};

// The first layout whose ideal width (in the order of allPlayerBarLayouts) is at most
// `available`; the last one when none fits.
PlayerBarLayout choosePlayerBarLayout(const QList<int> &idealWidths, int available);

// The speaker symbol for a volume: muted, then one, two or three waves.
QString volumeSymbol(float volume);
QString muteTitle(float volume);

QString playPauseTitle(bool isPlaying);
QString playPauseSymbol(bool isPlaying);

QString shuffleTitle(bool isShuffled);
QString shuffleHelp(bool isShuffled);

RepeatMode nextRepeatMode(RepeatMode mode);
QString repeatTitle(RepeatMode mode);
QString repeatSymbol(RepeatMode mode);
// The choice's name in the "Repeat" menu: "Off", "All", "One".
QString repeatChoiceTitle(RepeatMode mode);

// The position slider runs from 0 to this many seconds, so an item of unknown length still has
// a range to draw.
double positionUpperBound(double duration);
double positionValue(double currentTime, double duration);
// The elapsed time as the bar shows it: whole seconds that add up with the remaining time to the
// length shown, so the two labels never disagree by a second.
QString elapsedText(double currentTime, double duration);
// The position as a screen reader reads it: "0:45 of 3:20", the elapsed time alone while the
// length is not known.
QString positionText(double currentTime, double duration);
// "-3:21 / 3:45": the remaining time counts whole seconds still to play, rounded up, so the last
// second of an item reads "-0:01" and "-0:00" only once nothing is left.
QString remainingAndTotalText(double currentTime, double duration);

QString sourceBadgeText(bool isFromCD);
QString sourceBadgeSymbol(bool isFromCD);

} // namespace ripwell
