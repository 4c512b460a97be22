/*
 * Decides what a track row shows and does, from plain values: its status cell, the track a menu or
 * double-click acts on, which track is playing, and whether a track plays from its saved file or
 * from the disc. The functions keep no state between calls. Rip states come as a map keyed by
 * track number, and a saved file counts only when the track has an entry there that is done.
 */
#include "views/disc/TrackRowRules.h"

#include "views/kit/look/Colors.h"

#include <QCoreApplication>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace ripwell {

namespace {

// Gives the free functions below a tr() whose strings belong to the translation context of
// TrackTable.
struct TrackTableText {
    Q_DECLARE_TR_FUNCTIONS(ripwell::TrackTable)
};

} // namespace

QColor toneColor(StatusCellContent::Tone tone, const QPalette &palette)
{
    switch (tone) {
    case StatusCellContent::Tone::tertiary:
        return Colors::readableTertiary(palette, QPalette::Base);
    case StatusCellContent::Tone::secondary:
        return Colors::secondary(palette);
    case StatusCellContent::Tone::green:
        return Colors::green(palette);
    case StatusCellContent::Tone::orange:
        return Colors::orange(palette);
    case StatusCellContent::Tone::red:
        return Colors::red(palette);
    }
    // Reached only by a value outside the enum; each named tone has returned above.
    return Colors::secondary(palette);
}

QString wholePercent(double fraction)
{
    const QLocale locale;
    // A fraction that is NaN or infinite becomes 0, because converting it to an integer is
    // undefined. For example 0.374 gives 37 and 1.006 gives 101.
    const double percent = std::isfinite(fraction) ? std::round(fraction * 100) : 0;
    return locale.toString(qint64(percent)) + locale.percent();
}

StatusCellContent statusCellContent(const std::optional<TrackRipState> &state)
{
    StatusCellContent cell;
    if (!state)
        return cell;
    switch (state->kind) {
    case TrackRipState::Kind::waiting:
        cell.kind = StatusCellContent::Kind::text;
        cell.text = TrackTableText::tr("Waiting");
        cell.tone = StatusCellContent::Tone::tertiary;
        break;
    case TrackRipState::Kind::active:
        cell.kind = StatusCellContent::Kind::progress;
        // The bar is clamped while the text isn't: a fraction of 1.2 fills the bar and reads
        // "120%".
        cell.barValue = std::isfinite(state->fraction) ? std::clamp(state->fraction, 0.0, 1.0) : 0.0;
        cell.text = wholePercent(state->fraction);
        cell.tone = StatusCellContent::Tone::secondary;
        break;
    case TrackRipState::Kind::done:
        cell.kind = StatusCellContent::Kind::label;
        // Compared with false on purpose: a state without a verdict must reach the other branch
        // and read "Done", where a plain negation would report it as differing.
        if (state->verified == false) {
            cell.symbol = QStringLiteral("exclamationmark.triangle.fill");
            cell.text = TrackTableText::tr("Reads differed");
            cell.tone = StatusCellContent::Tone::orange;
            cell.toolTip = TrackTableText::tr(
                "Two reads of this track didn’t match, even after retries. It may have audible errors.");
        } else {
            cell.symbol = QStringLiteral("checkmark.circle.fill");
            cell.text = state->verified ? TrackTableText::tr("Verified") : TrackTableText::tr("Done");
            cell.tone = StatusCellContent::Tone::green;
        }
        break;
    case TrackRipState::Kind::failed:
        cell.kind = StatusCellContent::Kind::label;
        cell.symbol = QStringLiteral("xmark.octagon.fill");
        // The engine's own words: shown as they are, never looked up for translation.
        cell.text = state->message;
        cell.tone = StatusCellContent::Tone::red;
        cell.toolTip = state->message;
        cell.maxLines = 2;
        break;
    }
    return cell;
}

std::optional<qint64> actionTrack(const QList<qint64> &rows)
{
    if (rows.isEmpty())
        return std::nullopt;
    // The rows may come in any order, so the smallest is searched for: 7, 3, 5 gives 3.
    return *std::min_element(rows.begin(), rows.end());
}

std::optional<TrackMenu> trackMenu(const QList<qint64> &rows, const QMap<qint64, TrackRipState> &states,
                                   bool ripRunning)
{
    const std::optional<qint64> track = actionTrack(rows);
    if (!track)
        return std::nullopt;
    TrackMenu menu;
    menu.track = *track;
    menu.playFromCDEnabled = !ripRunning;
    const auto state = states.constFind(*track);
    // Left unset for a track that isn't done, which is how the menu knows to leave out the entries
    // for a saved file.
    if (state != states.cend() && state->isDone())
        menu.savedFile = state->url;
    return menu;
}

bool isCurrentTrack(const AudioDisc::Track &track, const std::optional<TrackRipState> &state,
                    const std::function<bool(const QUrl &)> &isCurrent)
{
    if (isCurrent(track.fileURL))
        return true;
    // A file is compared only once the track is done; before that the state's address is not
    // consulted.
    return state && state->isDone() && isCurrent(state->url);
}

std::optional<qint64> playingTrackNumber(const QList<AudioDisc::Track> &tracks,
                                         const QMap<qint64, TrackRipState> &states,
                                         const std::optional<QUrl> &currentItem)
{
    if (!currentItem)
        return std::nullopt;
    // Both files of one track are checked before moving on, so the earlier track in the list wins
    // if two could match.
    for (const AudioDisc::Track &track : tracks) {
        if (track.fileURL == *currentItem)
            return track.number;
        const auto state = states.constFind(track.number);
        if (state != states.cend() && state->isDone() && state->url == *currentItem)
            return track.number;
    }
    return std::nullopt;
}

PlayTrackAction playTrackAction(qint64 track, const QMap<qint64, TrackRipState> &states)
{
    const auto state = states.constFind(track);
    return state != states.cend() && state->isDone() ? PlayTrackAction::playDiscTrack : PlayTrackAction::playDisc;
}

bool canPlayTrack(qint64 track, const QMap<qint64, TrackRipState> &states, bool ripRunning)
{
    // With a rip running, a finished track can be played and a waiting one can't; with no rip
    // running the answer is yes for both.
    return !ripRunning || playTrackAction(track, states) == PlayTrackAction::playDiscTrack;
}

} // namespace ripwell
