#pragma once

#include <QString>
#include <QUrl>

#include <optional>
#include <variant>

namespace ripwell {

// The pass a track has entered.
enum class RipPhase {
    reading,  // the hash-only first pass of a verified rip
    encoding, // the first encoding pass
    retrying, // an encoding pass repeated because the reads differed
};

QString toString(RipPhase phase);

// What the rip engine reports while it works. The events of a track all come before those of the
// next track; `Finished` comes last and only when the walk over the tracks ran to its end.
struct RipEvent {
    struct TrackStarted {
        qint64 number = 0;
        RipPhase phase = RipPhase::encoding;
        bool operator==(const TrackStarted &) const = default;
    };
    // The fraction is the track's own; the byte counts are those of the whole rip.
    struct Progress {
        qint64 number = 0;
        double trackFraction = 0;
        qint64 completedBytes = 0;
        qint64 totalBytes = 0;
        bool operator==(const Progress &) const = default;
    };
    struct TrackStats {
        qint64 number = 0;
        std::optional<qint64> bytes; // size of the final file, when the file system tells it
        double seconds = 0;          // wall-clock time spent on the track
        qint64 readRetries = 0;      // failed read attempts of the track's reader
        qint64 rereads = 0;          // encoding passes repeated after a mismatch
        bool operator==(const TrackStats &) const = default;
    };
    struct TrackFinished {
        qint64 number = 0;
        QUrl url;
        std::optional<bool> verified; // nothing when verification was off
        bool operator==(const TrackFinished &) const = default;
    };
    struct TrackFailed {
        qint64 number = 0;
        QString message;
        bool operator==(const TrackFailed &) const = default;
    };
    struct Finished {
        // The album folder; none when no track was saved (a folder the rip made for them is gone).
        std::optional<QUrl> folder;
        bool operator==(const Finished &) const = default;
    };

    // The cases in their declared order; kind() gives the case of an event.
    enum class Kind { trackStarted, progress, trackStats, trackFinished, trackFailed, finished };
    using Value = std::variant<TrackStarted, Progress, TrackStats, TrackFinished, TrackFailed, Finished>;

    Value value;

    RipEvent(TrackStarted e) : value(std::move(e)) { }
    RipEvent(Progress e) : value(std::move(e)) { }
    RipEvent(TrackStats e) : value(std::move(e)) { }
    RipEvent(TrackFinished e) : value(std::move(e)) { }
    RipEvent(TrackFailed e) : value(std::move(e)) { }
    RipEvent(Finished e) : value(std::move(e)) { }

    Kind kind() const { return static_cast<Kind>(value.index()); }

    // The event's case, or null when it is another one.
    template <typename T>
    const T *as() const
    {
        return std::get_if<T>(&value);
    }

    // The track number of a track's event; nothing for `Finished`.
    std::optional<qint64> number() const;

    bool operator==(const RipEvent &) const = default;
};

QString toString(RipEvent::Kind kind);

// One line describing an event, for logs and the command-line rip tool.
QString describe(const RipEvent &event);

} // namespace ripwell
