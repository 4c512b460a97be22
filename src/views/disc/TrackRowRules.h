#pragma once

#include "app/TrackRipState.h"
#include "engine/AudioDisc.h"

#include <QColor>
#include <QList>
#include <QMap>
#include <QPalette>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace ripwell {

// What the status cell of a track row shows for the row's rip state.
struct StatusCellContent {
    enum class Kind {
        empty,    // no state: nothing at all
        text,     // a dimmed word ("Waiting")
        progress, // a small bar and a percentage
        label,    // a symbol and a text in the tone's colour
    };
    enum class Tone { tertiary, secondary, green, orange, red };

    Kind kind = Kind::empty;
    QString symbol; // label only
    QString text;   // text and label; the percentage for progress
    Tone tone = Tone::secondary;
    double barValue = 0; // progress only: the bar's fill, never above 1
    QString toolTip;     // plain text; empty for none
    int maxLines = 1;

    bool operator==(const StatusCellContent &) const = default;
};

// The status cell for one row: nothing without a state, "Waiting", a bar with the unclamped
// percentage while active, the outcome once done, and the engine's message (verbatim) on failure.
StatusCellContent statusCellContent(const std::optional<TrackRipState> &state);

// The colour a status cell's text and symbol are drawn in on the table's base colour of `palette`:
// every tone reads as body text there.
QColor toneColor(StatusCellContent::Tone tone, const QPalette &palette);

// A fraction as a whole percentage in the user's locale ("37%"), not clamped ("101%").
QString wholePercent(double fraction);

// The track a context menu or a double-click acts on: the smallest number of the rows it was
// opened for; none without rows.
std::optional<qint64> actionTrack(const QList<qint64> &rows);

// The entries of the context menu of a track row.
struct TrackMenu {
    qint64 track = 0;
    bool playFromCDEnabled = true;
    // Present when the track was saved by the last rip: the saved file.
    std::optional<QUrl> savedFile;

    bool operator==(const TrackMenu &) const = default;
};

// The menu for the rows it was opened on; none (no menu at all) for no rows.
std::optional<TrackMenu> trackMenu(const QList<qint64> &rows, const QMap<qint64, TrackRipState> &states,
                                   bool ripRunning);

// Whether the player's current item is this track: its file on the disc, or the file the last rip
// saved for it. `isCurrent` answers for one URL.
bool isCurrentTrack(const AudioDisc::Track &track, const std::optional<TrackRipState> &state,
                    const std::function<bool(const QUrl &)> &isCurrent);

// The first track, in disc order, whose disc file or saved file is the player's current item.
std::optional<qint64> playingTrackNumber(const QList<AudioDisc::Track> &tracks,
                                         const QMap<qint64, TrackRipState> &states,
                                         const std::optional<QUrl> &currentItem);

// How a track is played from the number button or a double-click: a track saved by the last rip
// plays its file (with the saved tracks that follow), any other plays the disc from it.
enum class PlayTrackAction { playDisc, playDiscTrack };
PlayTrackAction playTrackAction(qint64 track, const QMap<qint64, TrackRipState> &states);
// Whether playing a track from the table plays anything: the disc is not played while a rip reads
// it, a track's saved file always is.
bool canPlayTrack(qint64 track, const QMap<qint64, TrackRipState> &states, bool ripRunning);

} // namespace ripwell
