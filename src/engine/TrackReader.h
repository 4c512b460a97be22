#pragma once

#include "engine/AudioDisc.h"
#include "engine/Error.h"

#include <QString>
#include <QtGlobal>

#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <stop_token>
#include <thread>

namespace ripwell {

// Reads the audio of one CD track for a rip, whatever holds it: a track file of an audio-CD
// volume (AIFFReader) or the sectors of a drive or disc image (DriveReader). Every read names its
// byte offset into the track's audio and delivers whole 4-byte stereo frames of little-endian
// 16-bit samples. A struggling drive can fail a read, answer slowly or hang for minutes, so each
// attempt runs off the caller's thread, on a worker thread the reader keeps, while the caller waits
// in short slices, watching its stop token and the attempt's time-out; a failed attempt is retried
// a few times after a pause. A worker whose attempt was given up on is left to its hung call and
// the next attempt gets a fresh one.
class TrackReader {
public:
    enum class ReadErrorCode { openFailed, readFailed, timedOut, truncated, notAIFF, unsupportedFormat };

    // Positions are seconds of audio from the start of the track.
    class ReadError : public CodedError<ReadErrorCode> {
    public:
        static ReadError openFailed(int errnoValue);
        static ReadError readFailed(double position, int errnoValue);
        static ReadError timedOut(double position);
        // Raised by the rip when a read comes back empty before the end of the track's audio.
        static ReadError truncated(double position);
        // The faults of a disc image's files, each naming the file: a track that ends in the image
        // file before it ends in the table (a copy that stopped short, or a file cut while it was
        // read), a read the file system failed, one that took too long, and an image that can't be
        // opened, with the message the loading of the image gives.
        static ReadError imageCutShort(double position, const QString &imageFileName);
        static ReadError imageReadFailed(double position, const QString &imageFileName, int errnoValue);
        static ReadError imageTimedOut(double position, const QString &imageFileName);
        static ReadError imageOpenTimedOut(const QString &sheetFileName);
        static ReadError imageUnreadable(const QString &message, int errnoValue);
        static ReadError notAIFF();
        static ReadError unsupportedFormat();

        double position() const noexcept { return m_position; }
        int errnoValue() const noexcept { return m_errno; }

    private:
        ReadError(Code code, QString message, double position, int errnoValue);
        double m_position;
        int m_errno;
    };

    // Bytes per second of CD audio: 44,100 stereo frames of two 16-bit samples.
    static constexpr qint64 bytesPerSecond = 176400;
    static constexpr qint64 bytesPerFrame = 4;
    // How often a waiting caller looks at its stop token and the attempt's time-out.
    static constexpr std::chrono::milliseconds waitSlice{200};
    // A position that keeps failing costs this many attempts, with a pause between two of them.
    static constexpr int readAttempts = 4;
    static constexpr std::chrono::milliseconds retryPause{500};
    // The time one read attempt may take in a rip.
    static constexpr double defaultTimeoutSeconds = 45.0;

    TrackReader();
    virtual ~TrackReader();
    TrackReader(const TrackReader &) = delete;
    TrackReader &operator=(const TrackReader &) = delete;

    // Bytes of audio the track holds; reads never go past it.
    virtual qint64 dataLength() const = 0;
    // Read attempts that failed with an error other than an interrupted call, over the reader's life.
    virtual qint64 failedReads() const = 0;
    // Fills the start of `into` with whole frames taken from byte `at` of the track's audio and
    // returns the number of bytes placed (a multiple of 4), 0 when no whole frame is left.
    // Throws ReadError (readFailed, timedOut) or CancellationError. One caller at a time.
    virtual qint64 read(std::span<char> into, qint64 at, std::stop_token stop = {}) = 0;
    // Called before every pass over the track, so that no pass is answered from what an earlier
    // one left in memory. Does nothing by default.
    virtual void startPass() { }

protected:
    // One positioned read of the source: bytes read, 0 at its end, or the negated error number.
    using SourceRead = std::function<qint64(char *destination, qint64 count, qint64 sourceOffset)>;

    // The source every attempt reads; a subclass sets it once in its constructor, before reading.
    void setSource(SourceRead source);

    // One attempt of `count` bytes at `sourceOffset` on the reader's worker thread, waited for in
    // slices. The worker reads into a buffer of its own, so a read that returns after the caller
    // gave up never writes into the caller's memory. Returns the source's result (bytes copied to
    // `destination` when positive). Throws timedOut at `position` or CancellationError; either way
    // the worker is abandoned to its call.
    qint64 timedRead(char *destination, qint64 count, qint64 sourceOffset, double timeoutSeconds, double position,
                     const std::stop_token &stop);

    // The whole read of one call: clamps to whole frames within `dataLength`, retries failed
    // attempts (an interrupted call at once and uncounted), swaps big-endian samples in place.
    // A caller reading on from where its last read ended has the worker read the next block of the
    // same length ahead, while the caller works on this one; that read-ahead is the next call's
    // first attempt when the call asks for exactly that block, and is dropped otherwise.
    qint64 readFrames(std::span<char> into, qint64 at, qint64 dataLength, qint64 sourceOffsetOfAudio, bool isBigEndian,
                      double timeoutSeconds, qint64 &failedReads, const std::stop_token &stop);

private:
    struct Worker;

    // Lets the worker go: it ends when its current call (if any) returns.
    void abandonWorker();
    // Has the idle worker read `count` bytes at `sourceOffset` ahead of the request for them.
    void startReadAhead(qint64 count, qint64 sourceOffset);

    SourceRead m_source;
    // Present only while idle or reading ahead: an attempt that ends without its result abandons
    // the worker.
    std::shared_ptr<Worker> m_worker;
    std::thread m_workerThread;
    // The read-ahead the worker was given, if any; its result is unseen until a request takes it.
    bool m_readingAhead = false;
    qint64 m_readAheadOffset = 0;
    qint64 m_readAheadCount = 0;
    // Where the last read of readFrames ended in the source, to tell a caller reading on.
    qint64 m_lastReadEnd = -1;
};

// The reader of one track of a loaded disc, chosen by the track's URL: a local file is read as an
// AIFF/AIFC track file, a "cdda:" URL (see DriveReader.h) from the drive or disc image it names.
// Each read attempt may take `timeoutSeconds`. Throws TrackReader::ReadError or CancellationError.
std::unique_ptr<TrackReader> makeTrackReader(const AudioDisc::Track &track, std::stop_token stop = {},
                                             double timeoutSeconds = TrackReader::defaultTimeoutSeconds);

} // namespace ripwell
