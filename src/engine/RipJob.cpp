/*
 * Binds the default time-out into makeTrackReader(), so the factory's caller supplies only track
 * and stop token.
 */
#include "engine/RipJob.h"

#include "engine/TrackReader.h"

namespace ripwell {

RipJob::ReaderFactory RipJob::defaultReaderFactory()
{
    return [](const AudioDisc::Track &track, std::stop_token stop) {
        return makeTrackReader(track, std::move(stop), TrackReader::defaultTimeoutSeconds);
    };
}

} // namespace ripwell
