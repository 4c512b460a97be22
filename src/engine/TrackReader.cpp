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

namespace ripwell {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("TrackReader", text);
}

// One read attempt, shared by the waiting caller and the thread that reads. The buffer belongs
// to the attempt, so a late read never touches memory the caller has moved on to.
struct ReadOperation {
    explicit ReadOperation(qint64 size) : buffer(new char[size_t(std::max<qint64>(size, 1))]) {}
    std::unique_ptr<char[]> buffer;
    std::mutex mutex;
    std::condition_variable_any doneChanged;
    bool done = false;
    qint64 result = 0;
};

// Sleeps for `duration`, ending early when a stop is requested.
void pauseUnlessStopped(std::chrono::milliseconds duration, const std::stop_token &stop)
{
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    never.wait_for(lock, stop, duration, [] { return false; });
}

} // namespace

TrackReader::ReadError::ReadError(Code code, QString message, double position, int errnoValue)
    : CodedError(code, std::move(message)), m_position(position), m_errno(errnoValue)
{
}

TrackReader::ReadError TrackReader::ReadError::openFailed(int errnoValue)
{
    const QString reason = QString::fromLocal8Bit(std::strerror(errnoValue));
    return ReadError(Code::openFailed, tr("The track couldn’t be opened (%1).").arg(reason), 0, errnoValue);
}

TrackReader::ReadError TrackReader::ReadError::readFailed(double position, int errnoValue)
{
    return ReadError(Code::readFailed,
                     tr("The disc couldn’t be read at %1. It may be dirty or scratched.").arg(formatTrackTime(position)),
                     position, errnoValue);
}

TrackReader::ReadError TrackReader::ReadError::timedOut(double position)
{
    return ReadError(Code::timedOut,
                     tr("The drive stopped responding at %1. The disc may be damaged.").arg(formatTrackTime(position)),
                     position, 0);
}

TrackReader::ReadError TrackReader::ReadError::truncated(double position)
{
    return ReadError(Code::truncated,
                     tr("The track ended early, at %1. The disc may be damaged.").arg(formatTrackTime(position)),
                     position, 0);
}

TrackReader::ReadError TrackReader::ReadError::notAIFF()
{
    return ReadError(Code::notAIFF, tr("The track isn’t in CD audio format."), 0, 0);
}

TrackReader::ReadError TrackReader::ReadError::unsupportedFormat()
{
    return ReadError(Code::unsupportedFormat, tr("The track isn’t in CD audio format."), 0, 0);
}

TrackReader::~TrackReader() = default;

qint64 TrackReader::timedRead(const SourceRead &source, char *destination, qint64 count, qint64 sourceOffset,
                              double timeoutSeconds, double position, const std::stop_token &stop)
{
    auto operation = std::make_shared<ReadOperation>(count);
    try {
        // A thread of its own per attempt: a read hung in the drive keeps only its own thread.
        // The thread holds the operation and a copy of the source (and with it the open
        // descriptor or drive), so both live until the read returns, whoever still waits.
        std::thread([operation, source, count, sourceOffset] {
            qint64 result;
            try {
                result = source(operation->buffer.get(), count, sourceOffset);
            } catch (...) {
                result = -EIO;
            }
            {
                std::lock_guard lock(operation->mutex);
                operation->result = result;
                operation->done = true;
            }
            operation->doneChanged.notify_all();
        }).detach();
    } catch (const std::system_error &) {
        return -EAGAIN; // no thread to be had: a failed attempt like any other
    }

    const auto deadline = std::chrono::steady_clock::now()
        + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
              std::chrono::duration<double>(std::max(timeoutSeconds, 0.0)));
    std::unique_lock lock(operation->mutex);
    while (!operation->doneChanged.wait_for(lock, stop, waitSlice, [&] { return operation->done; })) {
        if (stop.stop_requested())
            throw CancellationError();
        if (std::chrono::steady_clock::now() >= deadline)
            throw ReadError::timedOut(position);
    }
    const qint64 result = operation->result;
    lock.unlock();
    if (result > 0)
        std::memcpy(destination, operation->buffer.get(), size_t(std::min(count, result)));
    return result;
}

qint64 TrackReader::readFrames(const SourceRead &source, std::span<char> into, qint64 at, qint64 dataLength,
                               qint64 sourceOffsetOfAudio, bool isBigEndian, double timeoutSeconds,
                               qint64 &failedReads, const std::stop_token &stop)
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
        const qint64 result = timedRead(source, into.data(), count, sourceOffsetOfAudio + at, timeoutSeconds,
                                        position, stop);
        if (result > 0) {
            qint64 whole = std::min(result, count);
            whole -= whole % bytesPerFrame;
            if (isBigEndian) {
                char *bytes = into.data();
                for (qint64 i = 0; i + 1 < whole; i += 2)
                    std::swap(bytes[i], bytes[i + 1]);
            }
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

std::unique_ptr<TrackReader> makeTrackReader(const AudioDisc::Track &track, std::stop_token stop,
                                             double timeoutSeconds)
{
    if (DriveReader::isDriveTrackURL(track.fileURL))
        return std::make_unique<DriveReader>(track.fileURL, DriveReader::sectorReadFunction, timeoutSeconds,
                                             std::move(stop));
    return std::make_unique<AIFFReader>(track.fileURL, AIFFReader::preadFunction, timeoutSeconds, std::move(stop));
}

} // namespace ripwell
