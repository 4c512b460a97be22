#pragma once

#include "engine/RipEvent.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace ripwell {

// The state of one track in the running or the last rip.
struct TrackRipState {
    enum class Kind {
        active,  // the engine is working on the track
        done,    // the track was saved
        failed,  // the track failed
        waiting, // not started yet
    };

    Kind kind = Kind::waiting;
    // active only: the pass and how much of the track it has done (0…1).
    RipPhase phase = RipPhase::encoding;
    double fraction = 0;
    // done only: the saved file, and whether its two reads agreed (none when not verified).
    QUrl url;
    std::optional<bool> verified;
    // failed only: the engine's message for the user.
    QString message;

    static TrackRipState active(RipPhase phase, double fraction) { return {Kind::active, phase, fraction, {}, {}, {}}; }
    static TrackRipState done(QUrl url, std::optional<bool> verified)
    {
        return {Kind::done, RipPhase::encoding, 0, std::move(url), verified, {}};
    }
    static TrackRipState failed(QString message)
    {
        return {Kind::failed, RipPhase::encoding, 0, {}, {}, std::move(message)};
    }
    static TrackRipState waiting() { return {}; }

    bool isActive() const { return kind == Kind::active; }
    bool isDone() const { return kind == Kind::done; }
    bool isFailed() const { return kind == Kind::failed; }
    bool isWaiting() const { return kind == Kind::waiting; }

    bool operator==(const TrackRipState &) const = default;
};

} // namespace ripwell
