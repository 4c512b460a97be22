/*
 * Builds a rip report in two passes. The first makes an entry for each track of the job, and the
 * second goes through the events in order and writes their figures and outcomes into those
 * entries. Where two events set the same field, the later one wins.
 */
#include "support/RipReportFromEvents.h"

#include "engine/AlbumInfo.h"

#include <algorithm>

namespace ripwell::testsupport {

RipReport ripReportFrom(const RipJob &job, const QList<RipEvent> &events, double elapsed)
{
    RipReport report;
    report.albumTitle = job.album.displayTitle();
    report.artist = job.album.displayArtist();
    report.formatSummary = job.settings.summary();
    report.elapsed = elapsed;
    for (const AudioDisc::Track &track : job.tracks) {
        RipReport::Entry entry;
        entry.number = track.number;
        // A track the album doesn't know gets the placeholder title and an empty artist, so it
        // still has an entry.
        const TrackInfo info =
            job.album.track(track.number).value_or(TrackInfo{track.number, placeholderTrackTitle(track.number), {}});
        entry.title = info.title;
        entry.artist = info.artist;
        entry.duration = track.duration;
        report.entries.append(entry);
    }
    // Stays true unless a Finished event turns up below.
    report.wasCancelled = true;
    for (const RipEvent &event : events) {
        // Tracks are matched by number, not by position, as a job may hold only some of a disc's
        // tracks.
        const auto found = std::find_if(report.entries.begin(), report.entries.end(),
                                        [&](const RipReport::Entry &e) { return event.number() == e.number; });
        // The pointer stays valid because no entry is added after the first loop. It is null when
        // no entry has the event's number; track events are then ignored.
        RipReport::Entry *entry = found == report.entries.end() ? nullptr : &*found;
        if (const auto *s = event.as<RipEvent::TrackStats>(); s && entry) {
            entry->bytes = s->bytes;
            entry->ripSeconds = s->seconds;
            entry->readRetries = s->readRetries;
            entry->rereads = s->rereads;
        } else if (const auto *f = event.as<RipEvent::TrackFinished>(); f && entry) {
            entry->outcome = RipReport::Outcome::ripped(f->verified);
        } else if (const auto *f = event.as<RipEvent::TrackFailed>(); f && entry) {
            entry->outcome = RipReport::Outcome::failed(f->message);
        } else if (const auto *f = event.as<RipEvent::Finished>()) {
            report.folder = f->folder;
            report.wasCancelled = false;
        }
    }
    return report;
}

} // namespace ripwell::testsupport
