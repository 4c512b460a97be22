#pragma once

#include "engine/AsyncStream.h"
#include "engine/AudioDisc.h"
#include "engine/RipEvent.h"
#include "engine/RipJob.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace ripwell {

class TrackEncoder;
class TrackReader;

// Turns one RipJob into music files inside the library folder and reports what happens as a
// stream of RipEvent values. It keeps no state: every rip is one call of run().
class RipEngine {
public:
    // Bytes counted over the whole rip, shared by the run and every track of it. Only the rip's
    // worker thread touches it.
    struct Counter {
        qint64 completed = 0; // bytes read by every pass so far, failed passes included
        qint64 total = 0;     // bytes the rip expects to read; grows with every re-read pass
        // Time of the last progress event; none at first, so the rip's first block reports.
        std::optional<std::chrono::steady_clock::time_point> lastEmit;
    };

    using Emit = std::function<void(RipEvent)>;

    // Creates the encoder of one encoding pass on `path`. `leadingTag` is what goes at the start
    // of the file: MP3's ID3v2 tag, which the encoder writes, or FLAC's final metadata blocks,
    // for which the encoder leaves exactly the room; `id3v1Tag` is MP3's alone.
    using EncoderFactory = std::function<std::unique_ptr<TrackEncoder>(
        const EncodingSettings &settings, const QString &path, const QByteArray &leadingTag,
        const std::optional<QByteArray> &id3v1Tag)>;

    // What ripTrack() hands back for a track that was saved.
    struct TrackResult {
        QUrl url;
        std::optional<bool> verified;
        qint64 rereads = 0;
    };

    // Bytes read per call: 32 CD sectors of 2,352 bytes (about 0.43 s of audio).
    static constexpr qint64 readBlockBytes = 32 * 2352;
    // Encoding passes that may follow the first when the reads of a verified track differ.
    static constexpr qint64 rereadLimit = 2;
    // Progress events of a rip come at most this often.
    static constexpr std::chrono::milliseconds progressInterval{200};
    // Longest side of the artwork embedded in every file, and of cover.jpg.
    static constexpr int embeddedArtworkPixels = 1400;
    static constexpr int coverFilePixels = 3000;

    // Starts the rip on a worker thread of its own and returns its events. Must be called on the
    // thread that consumes the stream. Cancelling or dropping the stream stops the rip at its next
    // check; the stream ends when the rip is over. `makeEncoder` replaces the real encoders (tests).
    static AsyncStream<RipEvent> run(RipJob job, EncoderFactory makeEncoder = {});

    // The whole rip of one job, on the calling thread. Never throws: every outcome is an event.
    static void rip(RipJob job, const Emit &emitEvent, const std::stop_token &stop,
                    const EncoderFactory &makeEncoder = {});

    // Reads, optionally verifies, encodes, tags and places one track. Throws the error that stopped
    // the track (CancellationError when the rip was stopped); leaves no temporary file behind.
    static TrackResult ripTrack(const AudioDisc::Track &track, TrackReader &reader, const RipJob &job,
                                const QString &folder, Counter &counter, const Emit &emitEvent,
                                const std::stop_token &stop, const EncoderFactory &makeEncoder = {});

    // Removes the temporary files that an interrupted rip left directly inside `folder`: regular
    // files named like this engine's own (".part-" or ".tagged-", a UUID, an extension it writes).
    static void removeStaleTemporaryFiles(const QString &folder);

    // Writes cover.jpg into `folder` only when nothing at all is there, never through a symbolic
    // link and never half-written. False when nothing was written.
    static bool writeCoverFile(const QString &folder, const QByteArray &jpeg);

    // Moves `source` into `folder` under `fileName`, or under the first free "name n.ext" variant
    // when that name is taken: an existing file is never replaced. Returns the final path. Throws
    // FileError.
    static QString placeFile(const QString &source, const QString &folder, const QString &fileName);

    // The encoders a rip uses when no factory is given: MP3Encoder or SystemEncoder.
    static std::unique_ptr<TrackEncoder> makeDefaultEncoder(const EncodingSettings &settings, const QString &path,
                                                            const QByteArray &leadingTag,
                                                            const std::optional<QByteArray> &id3v1Tag);

    // The file extension of a format: "mp3", "flac", or "m4a" for AAC and Apple Lossless.
    static QString fileExtension(AudioFormat format);

    // A temporary name this engine writes: prefix (".part-" or ".tagged-"), UUID, extension.
    static QString temporaryFileName(const QString &prefix, const QString &extension);
    static bool isTemporaryFileName(const QString &name);
};

} // namespace ripwell
