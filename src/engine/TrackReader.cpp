#include "engine/TrackReader.h"

#include "engine/AIFFReader.h"
#include "engine/AlbumInfo.h"
#include "engine/Cancellation.h"
#include "engine/DriveReader.h"

#include <QCoreApplication>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace ripwell {

namespace {

struct TrackReaderText {
    Q_DECLARE_TR_FUNCTIONS(TrackReader)
};

// Sleeps for `duration`, ending early when a stop is requested.
void pauseUnlessStopped(std::chrono::milliseconds duration, const std::stop_token &stop)
{
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    never.wait_for(lock, stop, duration, [] { return false; });
}

// Swaps the bytes of every 16-bit sample in place. Blocks of eight samples have a fixed trip
// count, which the compiler turns into vector shuffles even where it won't vectorise open loops.
void swapSampleBytes(char *bytes, qint64 count)
{
    constexpr qint64 block = 16;
    qint64 i = 0;
    for (; i + block <= count; i += block) {
        quint16 samples[block / 2];
        std::memcpy(samples, bytes + i, block);
        for (quint16 &sample : samples)
            sample = __builtin_bswap16(sample);
        std::memcpy(bytes + i, samples, block);
    }
    for (; i + 1 < count; i += 2) {
        quint16 sample;
        std::memcpy(&sample, bytes + i, 2);
        sample = __builtin_bswap16(sample);
        std::memcpy(bytes + i, &sample, 2);
    }
}

} // namespace

// The state a reader shares with its worker thread. The worker owns the buffer it reads into and a
// copy of the source (and with it the open descriptor or drive), so an abandoned worker whose
// call returns late touches nothing of the reader's.
struct TrackReader::Worker {
    explicit Worker(SourceRead source) : source(std::move(source)) { }

    std::mutex mutex;
    std::condition_variable requestChanged;
    std::condition_variable_any doneChanged;
    SourceRead source;
    std::vector<char> buffer;
    qint64 count = 0;
    qint64 offset = 0;
    qint64 result = 0;
    bool requested = false;
    bool done = false;
    bool quit = false;

    static void serve(const std::shared_ptr<Worker> &worker)
    {
        std::unique_lock lock(worker->mutex);
        for (;;) {
            worker->requestChanged.wait(lock, [&] { return worker->requested || worker->quit; });
            if (worker->quit)
                break;
            worker->requested = false;
            char *const destination = worker->buffer.data();
            const qint64 count = worker->count;
            const qint64 offset = worker->offset;
            lock.unlock();
            qint64 result;
            try {
                result = worker->source(destination, count, offset);
            } catch (...) {
                result = -EIO;
            }
            lock.lock();
            worker->result = result;
            worker->done = true;
            worker->doneChanged.notify_all();
        }
        // Let go of the source here, so that the descriptor or drive closes as the worker ends.
        SourceRead source = std::move(worker->source);
        worker->source = nullptr;
        lock.unlock();
    }
};

TrackReader::ReadError::ReadError(Code code, QString message, double position, int errnoValue)
    : CodedError(code, std::move(message)), m_position(position), m_errno(errnoValue)
{
}

TrackReader::ReadError TrackReader::ReadError::openFailed(int errnoValue)
{
    const QString reason = QString::fromLocal8Bit(std::strerror(errnoValue));
    return ReadError(Code::openFailed, TrackReaderText::tr("The track couldn’t be opened (%1).").arg(reason), 0,
                     errnoValue);
}

TrackReader::ReadError TrackReader::ReadError::readFailed(double position, int errnoValue)
{
    return ReadError(Code::readFailed,
                     TrackReaderText::tr("The disc couldn’t be read at %1. It may be dirty or scratched.")
                         .arg(formatTrackTime(position)),
                     position, errnoValue);
}

TrackReader::ReadError TrackReader::ReadError::timedOut(double position)
{
    return ReadError(Code::timedOut,
                     TrackReaderText::tr("The drive stopped responding at %1. The disc may be damaged.")
                         .arg(formatTrackTime(position)),
                     position, 0);
}

TrackReader::ReadError TrackReader::ReadError::truncated(double position)
{
    return ReadError(
        Code::truncated,
        TrackReaderText::tr("The track ended early, at %1. The disc may be damaged.").arg(formatTrackTime(position)),
        position, 0);
}

TrackReader::ReadError TrackReader::ReadError::imageCutShort(double position, const QString &imageFileName)
{
    return ReadError(Code::truncated,
                     TrackReaderText::tr("The image file “%1” ends at %2 of this track, before the track does: the "
                                         "file is incomplete.")
                         .arg(imageFileName, formatTrackTime(position)),
                     position, ENODATA);
}

TrackReader::ReadError TrackReader::ReadError::imageReadFailed(double position, const QString &imageFileName,
                                                               int errnoValue)
{
    const QString reason = QString::fromLocal8Bit(std::strerror(errnoValue));
    return ReadError(Code::readFailed,
                     TrackReaderText::tr("The image file “%1” couldn’t be read at %2 of this track (%3).")
                         .arg(imageFileName, formatTrackTime(position), reason),
                     position, errnoValue);
}

TrackReader::ReadError TrackReader::ReadError::imageTimedOut(double position, const QString &imageFileName)
{
    return ReadError(Code::timedOut,
                     TrackReaderText::tr("The image file “%1” stopped answering at %2 of this track: reading it took "
                                         "too long.")
                         .arg(imageFileName, formatTrackTime(position)),
                     position, 0);
}

TrackReader::ReadError TrackReader::ReadError::imageOpenTimedOut(const QString &sheetFileName)
{
    return ReadError(Code::timedOut,
                     TrackReaderText::tr("The disc image “%1” stopped answering while it was opened: reading it "
                                         "took too long.")
                         .arg(sheetFileName),
                     0, 0);
}

TrackReader::ReadError TrackReader::ReadError::imageUnreadable(const QString &message, int errnoValue)
{
    return ReadError(Code::openFailed, message, 0, errnoValue);
}

TrackReader::ReadError TrackReader::ReadError::notAIFF()
{
    return ReadError(Code::notAIFF, TrackReaderText::tr("The track isn’t in CD audio format."), 0, 0);
}

TrackReader::ReadError TrackReader::ReadError::unsupportedFormat()
{
    return ReadError(Code::unsupportedFormat, TrackReaderText::tr("The track isn’t in CD audio format."), 0, 0);
}

TrackReader::TrackReader() = default;

TrackReader::~TrackReader()
{
    // A worker still held is idle (an attempt that was given up on abandoned its worker) or busy
    // only with a read-ahead, so it ends at once unless that read hangs.
    if (m_worker) {
        bool busy;
        {
            std::lock_guard lock(m_worker->mutex);
            m_worker->quit = true;
            busy = m_readingAhead && !m_worker->done;
        }
        m_worker->requestChanged.notify_all();
        // A read-ahead nobody took may still sit in a slow drive: the worker is left to it.
        if (busy)
            m_workerThread.detach();
        else
            m_workerThread.join();
    }
}

void TrackReader::setSource(SourceRead source)
{
    m_source = std::move(source);
}

void TrackReader::abandonWorker()
{
    if (!m_worker)
        return;
    {
        std::lock_guard lock(m_worker->mutex);
        m_worker->quit = true;
    }
    m_worker->requestChanged.notify_all();
    m_workerThread.detach();
    m_worker.reset();
    m_readingAhead = false;
}

void TrackReader::startReadAhead(qint64 count, qint64 sourceOffset)
{
    if (!m_worker)
        return;
    Worker &worker = *m_worker;
    {
        std::lock_guard lock(worker.mutex);
        if (qint64(worker.buffer.size()) < count)
            worker.buffer.resize(size_t(count));
        worker.count = count;
        worker.offset = sourceOffset;
        worker.done = false;
        worker.requested = true;
    }
    worker.requestChanged.notify_one();
    m_readingAhead = true;
    m_readAheadOffset = sourceOffset;
    m_readAheadCount = count;
}

qint64 TrackReader::timedRead(char *destination, qint64 count, qint64 sourceOffset, double timeoutSeconds,
                              double position, const std::stop_token &stop)
{
    if (!m_worker) {
        // A thread of the reader's own, never one of a shared pool: a read hung in the drive
        // holds up nothing but this reader.
        auto worker = std::make_shared<Worker>(m_source);
        try {
            m_workerThread = std::thread([worker] { Worker::serve(worker); });
        } catch (const std::system_error &) {
            return -EAGAIN; // no thread to be had: a failed attempt like any other
        }
        m_worker = std::move(worker);
    }
    Worker &worker = *m_worker;

    const auto deadline = std::chrono::steady_clock::now()
        + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(std::max(timeoutSeconds, 0.0)));
    // The read-ahead, when there is one, is this attempt if it is the same read; otherwise it has
    // to end before the worker takes this one, within this attempt's time.
    const bool readAhead = m_readingAhead;
    const bool takesReadAhead = readAhead && sourceOffset == m_readAheadOffset && count == m_readAheadCount;
    m_readingAhead = false;
    std::unique_lock lock(worker.mutex);
    const auto waitUntilDone = [&] {
        while (!worker.doneChanged.wait_for(lock, stop, waitSlice, [&] { return worker.done; })) {
            const bool cancelled = stop.stop_requested();
            if (!cancelled && std::chrono::steady_clock::now() < deadline)
                continue;
            lock.unlock();
            abandonWorker();
            if (cancelled)
                throw CancellationError();
            throw ReadError::timedOut(position);
        }
    };
    if (readAhead && !takesReadAhead)
        waitUntilDone();
    if (!takesReadAhead) {
        if (qint64(worker.buffer.size()) < count)
            worker.buffer.resize(size_t(std::max<qint64>(count, 1)));
        worker.count = count;
        worker.offset = sourceOffset;
        worker.done = false;
        worker.requested = true;
        worker.requestChanged.notify_one();
    }
    waitUntilDone();
    // The worker waits for the next request now; its buffer is the caller's to copy from.
    const qint64 result = worker.result;
    if (result > 0)
        std::memcpy(destination, worker.buffer.data(), size_t(std::min(count, result)));
    return result;
}

qint64 TrackReader::readFrames(std::span<char> into, qint64 at, qint64 dataLength, qint64 sourceOffsetOfAudio,
                               bool isBigEndian, double timeoutSeconds, qint64 &failedReads,
                               const std::stop_token &stop)
{
    if (into.empty() || at < 0)
        return 0;
    qint64 count = std::min(dataLength - at, qint64(into.size()));
    if (count < bytesPerFrame)
        return 0;
    count -= count % bytesPerFrame;

    const double position = double(at) / double(bytesPerSecond);
    int attempt = 0;
    for (;;) {
        throwIfCancelled(stop);
        const qint64 result = timedRead(into.data(), count, sourceOffsetOfAudio + at, timeoutSeconds, position, stop);
        if (result > 0) {
            qint64 whole = std::min(result, count);
            whole -= whole % bytesPerFrame;
            const bool readingOn = sourceOffsetOfAudio + at == m_lastReadEnd;
            m_lastReadEnd = sourceOffsetOfAudio + at + whole;
            if (readingOn && whole > 0) {
                const qint64 next = at + whole;
                qint64 nextCount = std::min(dataLength - next, count);
                nextCount -= nextCount % bytesPerFrame;
                if (nextCount >= bytesPerFrame)
                    startReadAhead(nextCount, sourceOffsetOfAudio + next);
            }
            if (isBigEndian)
                swapSampleBytes(into.data(), whole);
            return whole;
        }
        if (result == 0)
            return 0;
        const int error = int(-result);
        if (error == EINTR)
            continue; // an interrupted call is no failure of the disc: again, at once
        ++failedReads;
        if (attempt == readAttempts - 1)
            throw ReadError::readFailed(position, error);
        ++attempt;
        pauseUnlessStopped(retryPause, stop);
    }
}

std::unique_ptr<TrackReader> makeTrackReader(const AudioDisc::Track &track, std::stop_token stop, double timeoutSeconds)
{
    if (DriveReader::isDriveTrackURL(track.fileURL)) {
        // The track is as long as the table the disc was loaded with says, which the image may no
        // longer hold.
        const qint64 sectors = qRound64(track.duration * double(kSectorsPerSecond));
        return std::make_unique<DriveReader>(track.fileURL, DriveReader::sectorReadFunction, timeoutSeconds,
                                             std::move(stop), sectors);
    }
    return std::make_unique<AIFFReader>(track.fileURL, AIFFReader::preadFunction, timeoutSeconds, std::move(stop));
}

} // namespace ripwell
