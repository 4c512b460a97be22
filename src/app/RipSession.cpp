/*
 * Turns the events of a rip into state that a user interface can watch. Starting a rip clears what
 * the last one left and launches a coroutine that reads the engine's stream one event at a time
 * and passes each to handle, which changes the members through setters that emit signals. When the
 * stream ends, finish drops the tracks without an outcome, builds the summary and from it the
 * report, marks the session as stopped and calls the completion last. Starting and resetting are
 * refused while a rip runs, so two rips never share the state.
 */
#include "app/RipSession.h"

#include "engine/AlbumInfo.h"
#include "engine/RipEngine.h"

#include <QPointer>

#include <algorithm>
#include <chrono>
#include <limits>

namespace ripwell {

namespace {

// The steady clock does not jump when the system time is set. Its zero point is arbitrary, so only
// differences between two readings mean anything.
double steadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

RipSession::RipSession(QObject *parent)
    : QObject(parent), m_lastEstimateUpdate(-std::numeric_limits<double>::infinity()),
      m_engineStart([](RipJob job) { return RipEngine::run(std::move(job)); }), m_clock(&steadySeconds)
{
}

// The consumer task holds the session weakly and does not outlive its usefulness: it ends at the
// next event. It is not cancelled here, as the rip may be followed by nobody else.
RipSession::~RipSession() = default;

void RipSession::start(const RipJob &job, std::function<void(Summary)> completion)
{
    if (m_isRunning)
        return;
    // Set before anything else, so a slot on one of the signals below already sees a running
    // session and cannot start a second rip from there.
    setIsRunning(true);
    setSummary(std::nullopt);
    setReport(std::nullopt);
    m_trackStats.clear();
    setOverallFraction(0);
    setSecondsRemaining(std::nullopt);
    setSpeedMultiple(std::nullopt);
    m_samples.clear();
    m_savedAlbumFolder.reset();
    QMap<qint64, TrackRipState> states;
    m_rippedFiles.clear();
    for (const AudioDisc::Track &track : job.tracks) {
        states.insert(track.number, TrackRipState::waiting());
        m_rippedFiles.append(track.fileURL);
    }
    // The map is filled first and swapped in whole, so each track is announced at most once, and
    // tracks of the last rip that are not in this job are announced as gone.
    setTrackStates(states);
    // One instant: the start date for the user, a monotonic start for the elapsed time.
    setStartDate(QDateTime::currentDateTime());
    const double startTime = now();

    QPointer<RipSession> weak(this);
    // Copied, so the coroutine does not need the session to reach the engine.
    EngineStart engineStart = m_engineStart;
    m_task = startMainTask(
        [weak, job, startTime, completion = std::move(completion), engineStart](MainTaskHandle task) -> QCoro::Task<> {
            // The stream lives in this coroutine, and the cancel handler below refers to it by
            // reference, so that handler must not run once the coroutine has ended.
            AsyncStream<RipEvent> stream = engineStart(job);
            // Cancelling the task ends the wait at once, drops what is still queued and stops the
            // engine.
            task->onCancel([&stream] { stream.cancel(); });
            // Stays empty unless a finished event arrives, which is how makeSummary tells a
            // stopped rip from a completed one.
            std::optional<QUrl> folder;
            for (;;) {
                // GCC 12: see src/README.md, co_await
                QCoro::Task<std::optional<RipEvent>> next = stream.next();
                std::optional<RipEvent> event = co_await std::move(next);
                // The end of the events and a cancelled stream both arrive here as an empty value,
                // and both go on to finish.
                if (!event)
                    break;
                // The session was destroyed during the wait: the event is dropped and the
                // completion is not called.
                if (!weak) {
                    task->markFinished();
                    co_return;
                }
                if (const auto *finished = event->as<RipEvent::Finished>())
                    folder = finished->folder;
                weak->handle(*event);
            }
            // Marked before finish, so the completion and the slots finish sets off run after the
            // task has been marked.
            task->markFinished();
            if (weak)
                weak->finish(job, folder, startTime, completion);
        });
}

void RipSession::finish(const RipJob &job, const std::optional<QUrl> &folder, double startTime,
                        const std::function<void(Summary)> &completion)
{
    // Waiting and active tracks have no outcome and are dropped. If track 1 is done, 2 failed and
    // 3 still active when the rip stops, 1 and 2 stay, and 3 is announced as gone and becomes “not
    // ripped” in the report.
    QMap<qint64, TrackRipState> kept;
    for (auto it = m_trackStates.cbegin(); it != m_trackStates.cend(); ++it)
        if (it->isDone() || it->isFailed())
            kept.insert(it.key(), it.value());
    setTrackStates(kept);
    const double elapsed = now() - startTime;
    const Summary summary = makeSummary(folder, elapsed);
    setSummary(summary);
    setReport(makeReport(job, summary));
    // Comes after the summary and report, so a slot on isRunningChanged finds the outcome in
    // place.
    setIsRunning(false);
    setCurrentTrack(std::nullopt);
    setSecondsRemaining(std::nullopt);
    setSpeedMultiple(std::nullopt);
    // An empty completion is allowed; calling an empty std::function would throw. The session no
    // longer counts as running here, so the completion may start the next rip.
    if (completion)
        completion(summary);
}

bool RipSession::rips(const AudioDisc &disc) const
{
    // Checked in one direction only: a rip of tracks 2 and 5 matches a disc of twelve tracks as
    // long as both files are on it.
    for (const QUrl &file : m_rippedFiles) {
        const bool onDisc = std::any_of(disc.tracks.cbegin(), disc.tracks.cend(),
                                        [&file](const AudioDisc::Track &track) { return track.fileURL == file; });
        if (!onDisc)
            return false;
    }
    return true;
}

void RipSession::reset()
{
    if (m_isRunning)
        return;
    // The ripped files, the statistics and the saved album folder are left alone; they last until
    // the next start.
    setTrackStates({});
    setSummary(std::nullopt);
    setReport(std::nullopt);
    setOverallFraction(0);
}

void RipSession::handle(const RipEvent &event)
{
    if (const auto *e = event.as<RipEvent::TrackStarted>()) {
        setCurrentTrack(e->number);
        setCurrentPhase(e->phase);
        // A track moving on to its next pass keeps its fraction.
        const auto present = m_trackStates.constFind(e->number);
        // A track active at 0.4 enters its next phase at 0.4, while a waiting one begins at 0.
        const double fraction = present != m_trackStates.cend() && present->isActive() ? present->fraction : 0.0;
        setTrackState(e->number, TrackRipState::active(e->phase, fraction));
    } else if (const auto *e = event.as<RipEvent::Progress>()) {
        // Progress events carry no phase, so the track gets the one from the latest TrackStarted,
        // which therefore has to be handled first.
        setTrackState(e->number, TrackRipState::active(m_currentPhase, e->trackFraction));
        // A total below one would divide by zero or turn the fraction negative, so it counts as no
        // progress; 50 of 200 bytes gives 0.25.
        setOverallFraction(e->totalBytes < 1 ? 0.0 : double(e->completedBytes) / double(e->totalBytes));
        if (onDockProgress)
            onDockProgress(m_overallFraction);
        updateEstimate(e->completedBytes, e->totalBytes);
    } else if (const auto *e = event.as<RipEvent::TrackStats>()) {
        // Replaces earlier figures for the same track, so the report shows the last ones received.
        m_trackStats.insert(e->number, TrackStatistics{e->bytes, e->seconds, e->readRetries, e->rereads});
    } else if (const auto *e = event.as<RipEvent::TrackFinished>()) {
        // Only the first saved local file sets the folder: “/music/Album/01.flac” gives
        // “/music/Album”.
        if (!m_savedAlbumFolder && e->url.isLocalFile())
            m_savedAlbumFolder = e->url.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash);
        setTrackState(e->number, TrackRipState::done(e->url, e->verified));
    } else if (const auto *e = event.as<RipEvent::TrackFailed>()) {
        // Stored before the callback, so whoever is called already finds the track marked as
        // failed.
        setTrackState(e->number, TrackRipState::failed(e->message));
        if (onTrackFailed)
            onTrackFailed(e->number, e->message);
    } else if (event.as<RipEvent::Finished>()) {
        // Fills the fraction even when the last progress event fell short of the total;
        // onDockProgress is not called for this step.
        setOverallFraction(1);
    }
}

void RipSession::updateEstimate(qint64 completed, qint64 total)
{
    const double time = now();
    // Recorded on every call, also when no new estimate follows, so the window has no gaps when
    // the next one is due.
    m_samples.append(Sample{time, completed});
    m_samples.removeIf([time](const Sample &sample) { return time - sample.time > estimateWindowSeconds; });
    if (m_samples.isEmpty())
        return;
    const Sample first = m_samples.constFirst();
    const double span = time - first.time;
    // Too little to go on, or no growth: the last estimate stays (and no rate of zero divides).
    if (span < estimateMinimumSpanSeconds || first.bytes >= completed)
        return;
    // The time is noted only when an estimate is really made, so calls turned away above do not
    // delay the next. It begins at minus infinity, which lets the first estimate through.
    if (time - m_lastEstimateUpdate < estimateIntervalSeconds)
        return;
    m_lastEstimateUpdate = time;
    // For example, 10,000,000 bytes at 100 s and 27,640,000 at 110 s make 1,764,000 bytes a
    // second, a speed of 10. With a total of 45,280,000 bytes, the 17,640,000 left take another 10
    // s.
    const double rate = double(completed - first.bytes) / span;
    setSpeedMultiple(rate / cdBytesPerSecond);
    setSecondsRemaining(double(total - completed) / rate);
}

RipSession::Summary RipSession::makeSummary(const std::optional<QUrl> &folder, double elapsed) const
{
    Summary summary;
    summary.folder = folder;
    for (const TrackRipState &state : m_trackStates) {
        if (state.isDone()) {
            ++summary.succeeded;
            // Only an explicit false counts; a track with no verification result is not added.
            if (state.verified == std::optional<bool>(false))
                ++summary.unverified;
        } else if (state.isFailed()) {
            ++summary.failed;
        }
    }
    // A rip with no folder but one failed track is therefore not called cancelled, while one
    // stopped after three good tracks is.
    summary.wasCancelled = !folder && summary.failed == 0;
    summary.elapsed = elapsed;
    return summary;
}

RipReport RipSession::makeReport(const RipJob &job, const Summary &summary) const
{
    RipReport report;
    report.id = QUuid::createUuid();
    report.albumTitle = job.album.displayTitle();
    report.artist = job.album.displayArtist();
    report.formatSummary = job.settings.summary();
    report.folder = summary.folder;
    report.wasCancelled = summary.wasCancelled;
    report.elapsed = summary.elapsed;
    // Goes through the job's tracks and not the track states, so tracks that were never reached
    // get an entry too, in the job's order.
    for (const AudioDisc::Track &track : job.tracks)
        report.entries.append(makeReportEntry(track, job.album));
    return report;
}

RipReport::Entry RipSession::makeReportEntry(const AudioDisc::Track &track, const AlbumInfo &album) const
{
    RipReport::Entry entry;
    entry.number = track.number;
    if (const auto info = album.track(track.number)) {
        entry.title = info->title;
        entry.artist = info->artist;
    } else {
        entry.title = placeholderTrackTitle(track.number);
    }
    entry.duration = track.duration;
    // A track without statistics keeps the entry's default figures.
    if (const auto stats = m_trackStats.constFind(track.number); stats != m_trackStats.cend()) {
        entry.bytes = stats->bytes;
        entry.ripSeconds = stats->seconds;
        entry.readRetries = stats->readRetries;
        entry.rereads = stats->rereads;
    }
    // Relies on finish having removed the undecided tracks; the last branch gives the same outcome
    // when this is called while some are still waiting or active.
    const auto state = m_trackStates.constFind(track.number);
    if (state == m_trackStates.cend())
        entry.outcome = RipReport::Outcome::notRipped();
    else if (state->isDone())
        entry.outcome = RipReport::Outcome::ripped(state->verified);
    else if (state->isFailed())
        entry.outcome = RipReport::Outcome::failed(state->message);
    else
        entry.outcome = RipReport::Outcome::notRipped();
    return entry;
}

// Like the other single-value setters below, it stores the value before emitting, so a slot reads
// the new one, and stays silent when nothing changed.
void RipSession::setIsRunning(bool value)
{
    if (m_isRunning == value)
        return;
    m_isRunning = value;
    emit isRunningChanged();
}

void RipSession::setTrackStates(const QMap<qint64, TrackRipState> &states)
{
    // The whole map is replaced before the first signal, so a slot never sees a half-changed one.
    const QMap<qint64, TrackRipState> old = std::exchange(m_trackStates, states);
    // Announced track by track: every number whose entry appeared, went away or differs.
    QList<qint64> changed;
    // This loop finds entries that went away or differ, the next one only new numbers, so no
    // number is listed twice. From tracks 1 and 2 to an unchanged 1 and a new 3, the result is 2
    // and 3.
    for (auto it = old.cbegin(); it != old.cend(); ++it)
        if (!states.contains(it.key()) || states.value(it.key()) != it.value())
            changed.append(it.key());
    for (auto it = states.cbegin(); it != states.cend(); ++it)
        if (!old.contains(it.key()))
            changed.append(it.key());
    std::sort(changed.begin(), changed.end());
    for (qint64 number : changed)
        emit trackStateChanged(number);
}

void RipSession::setTrackState(qint64 number, const TrackRipState &state)
{
    // In-place changes notify every time, without comparing.
    m_trackStates.insert(number, state);
    emit trackStateChanged(number);
}

void RipSession::setOverallFraction(double value)
{
    if (m_overallFraction == value)
        return;
    m_overallFraction = value;
    emit overallFractionChanged();
}

void RipSession::setCurrentTrack(std::optional<qint64> value)
{
    if (m_currentTrack == value)
        return;
    m_currentTrack = value;
    emit currentTrackChanged();
}

void RipSession::setCurrentPhase(RipPhase value)
{
    if (m_currentPhase == value)
        return;
    m_currentPhase = value;
    emit currentPhaseChanged();
}

// Two empty values compare equal, so clearing an estimate that was never made emits nothing.
void RipSession::setSecondsRemaining(std::optional<double> value)
{
    if (m_secondsRemaining == value)
        return;
    m_secondsRemaining = value;
    emit secondsRemainingChanged();
}

void RipSession::setSpeedMultiple(std::optional<double> value)
{
    if (m_speedMultiple == value)
        return;
    m_speedMultiple = value;
    emit speedMultipleChanged();
}

void RipSession::setStartDate(std::optional<QDateTime> value)
{
    if (m_startDate == value)
        return;
    m_startDate = value;
    emit startDateChanged();
}

// As start empties the summary first, a second rip with exactly the same outcome is still
// announced.
void RipSession::setSummary(std::optional<Summary> value)
{
    if (m_summary == value)
        return;
    m_summary = std::move(value);
    emit summaryChanged();
}

void RipSession::setReport(std::optional<RipReport> value)
{
    if (m_report == value)
        return;
    m_report = std::move(value);
    emit reportChanged();
}

} // namespace ripwell
