#pragma once

#include "app/MainTask.h"
#include "app/TrackRipState.h"
#include "engine/AsyncStream.h"
#include "engine/RipEvent.h"
#include "engine/RipJob.h"
#include "engine/RipReport.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace ripwell {

// Follows one rip at a time for the user interface: starts the rip engine for a job, applies its
// events on the main thread as observable state (per-track states, overall fraction, current track
// and phase, speed and time remaining) and, when the events end, condenses the outcome into a
// summary and a report and calls the caller's completion. Main thread only.
class RipSession : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
    Q_PROPERTY(double overallFraction READ overallFraction NOTIFY overallFractionChanged)
public:
    // The outcome of one rip.
    struct Summary {
        std::optional<QUrl> folder; // the album folder named by the engine's finished event
        qint64 succeeded = 0;
        qint64 failed = 0;
        qint64 unverified = 0;     // saved tracks whose reads differed (unverified ones don't count)
        bool wasCancelled = false; // no finished event and no failed track
        double elapsed = 0;        // seconds from the start to the end of the events

        bool operator==(const Summary &) const = default;
    };

    // One progress sample of the estimate: seconds on the session's monotonic clock, bytes done.
    struct Sample {
        double time = 0;
        qint64 bytes = 0;
        bool operator==(const Sample &) const = default;
    };

    // The latest statistics the engine reported for a track.
    struct TrackStatistics {
        std::optional<qint64> bytes;
        double seconds = 0;
        qint64 readRetries = 0;
        qint64 rereads = 0;
        bool operator==(const TrackStatistics &) const = default;
    };

    // Starts the engine for a job and hands back its events (the real engine unless replaced).
    using EngineStart = std::function<AsyncStream<RipEvent>(RipJob job)>;
    // Seconds on a monotonic clock.
    using Clock = std::function<double()>;

    // The byte rate of CD audio: 44,100 stereo frames of 16-bit samples a second.
    static constexpr double cdBytesPerSecond = 176'400;
    // The estimate looks at the progress of the last 20 seconds, needs at least 3 seconds of it,
    // and is recomputed at most once a second.
    static constexpr double estimateWindowSeconds = 20;
    static constexpr double estimateMinimumSpanSeconds = 3;
    static constexpr double estimateIntervalSeconds = 1;

    explicit RipSession(QObject *parent = nullptr);
    ~RipSession() override;

    bool isRunning() const { return m_isRunning; }
    const QMap<qint64, TrackRipState> &trackStates() const { return m_trackStates; }
    double overallFraction() const { return m_overallFraction; }
    std::optional<qint64> currentTrack() const { return m_currentTrack; }
    RipPhase currentPhase() const { return m_currentPhase; }
    std::optional<double> secondsRemaining() const { return m_secondsRemaining; }
    std::optional<double> speedMultiple() const { return m_speedMultiple; }
    std::optional<QDateTime> startDate() const { return m_startDate; }
    const std::optional<Summary> &summary() const { return m_summary; }
    const std::optional<RipReport> &report() const { return m_report; }
    // The consumer task of the running or the last rip; cancelling it stops the rip.
    MainTaskHandle task() const { return m_task; }
    const QList<Sample> &samples() const { return m_samples; }
    const QMap<qint64, TrackStatistics> &trackStats() const { return m_trackStats; }
    // Whether the running or the last rip read its tracks from `disc` (its track states are the
    // disc's); true before any rip.
    bool rips(const AudioDisc &disc) const;
    // The album folder that holds the first track the last rip saved (also when the rip was
    // stopped before its end), so that the library can show what a stopped rip kept.
    std::optional<QUrl> savedAlbumFolder() const { return m_savedAlbumFolder; }

    // Called with (track number, message) for every failed track.
    std::function<void(qint64, QString)> onTrackFailed;
    // Called with the overall fraction after every progress event (the launcher's progress).
    std::function<void(double)> onDockProgress;

    // Starts following a rip of `job`; `completion` runs once on the main thread when it is over.
    // Does nothing (and never calls `completion`) while a rip runs.
    void start(const RipJob &job, std::function<void(Summary)> completion);
    // Clears the track states, summary, report and overall fraction; nothing while a rip runs.
    void reset();

    // Applies one of the engine's events.
    void handle(const RipEvent &event);
    // Recomputes the speed and the time remaining after a progress event.
    void updateEstimate(qint64 completed, qint64 total);
    Summary makeSummary(const std::optional<QUrl> &folder, double elapsed) const;
    RipReport makeReport(const RipJob &job, const Summary &summary) const;
    RipReport::Entry makeReportEntry(const AudioDisc::Track &track, const AlbumInfo &album) const;

    // Replace the engine and the clock (tests).
    void setEngineStart(EngineStart start) { m_engineStart = std::move(start); }
    void setClock(Clock clock) { m_clock = std::move(clock); }

signals:
    void isRunningChanged();
    // One track's entry changed, appeared or went away. Changes of the map are only ever
    // announced track by track, so a table updates one row at a time.
    void trackStateChanged(qint64 number);
    void overallFractionChanged();
    void currentTrackChanged();
    void currentPhaseChanged();
    void secondsRemainingChanged();
    void speedMultipleChanged();
    void startDateChanged();
    void summaryChanged();
    void reportChanged();

private:
    void setIsRunning(bool value);
    void setTrackStates(const QMap<qint64, TrackRipState> &states);
    void setTrackState(qint64 number, const TrackRipState &state);
    void setOverallFraction(double value);
    void setCurrentTrack(std::optional<qint64> value);
    void setCurrentPhase(RipPhase value);
    void setSecondsRemaining(std::optional<double> value);
    void setSpeedMultiple(std::optional<double> value);
    void setStartDate(std::optional<QDateTime> value);
    void setSummary(std::optional<Summary> value);
    void setReport(std::optional<RipReport> value);

    double now() const { return m_clock(); }
    void finish(const RipJob &job, const std::optional<QUrl> &folder, double startTime,
                const std::function<void(Summary)> &completion);

    bool m_isRunning = false;
    // The files the running or the last rip reads its tracks from.
    QList<QUrl> m_rippedFiles;
    QMap<qint64, TrackRipState> m_trackStates;
    double m_overallFraction = 0;
    std::optional<qint64> m_currentTrack;
    RipPhase m_currentPhase = RipPhase::encoding;
    std::optional<double> m_secondsRemaining;
    std::optional<double> m_speedMultiple;
    std::optional<QDateTime> m_startDate;
    std::optional<Summary> m_summary;
    std::optional<RipReport> m_report;
    MainTaskHandle m_task;
    QList<Sample> m_samples;
    QMap<qint64, TrackStatistics> m_trackStats;
    double m_lastEstimateUpdate; // the distant past until the first estimate
    std::optional<QUrl> m_savedAlbumFolder;

    EngineStart m_engineStart;
    Clock m_clock;
};

} // namespace ripwell

Q_DECLARE_METATYPE(ripwell::RipSession::Summary)
