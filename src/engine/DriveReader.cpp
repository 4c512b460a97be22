#include "engine/DriveReader.h"

#include "engine/Cancellation.h"
#include "platform/CueSheet.h"
#include "platform/LocalPaths.h"
#include "platform/WorkerThreads.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QUrlQuery>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cerrno>

namespace ripwell {

namespace {

const QString kTrackKey = QStringLiteral("track");

// Opens the drive on a thread of its own and waits as for a read: a drive that hangs while its
// table of contents is read ends in a time-out at 0:00, and a stop is noticed meanwhile.
std::shared_ptr<CdDrive> openWaiting(const QString &source, double timeoutSeconds, const std::stop_token &stop,
                                     int &error)
{
    struct Opening {
        std::mutex mutex;
        std::condition_variable_any doneChanged;
        bool done = false;
        std::shared_ptr<CdDrive> drive;
        int error = 0;
    };
    auto opening = std::make_shared<Opening>();
    WorkerThreads::startDetached([opening, source] {
        int e = 0;
        std::shared_ptr<CdDrive> drive = CdDrive::open(source, &e);
        {
            std::lock_guard lock(opening->mutex);
            opening->drive = std::move(drive);
            opening->error = e;
            opening->done = true;
        }
        opening->doneChanged.notify_all();
    });

    const auto deadline = std::chrono::steady_clock::now()
        + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(std::max(timeoutSeconds, 0.0)));
    std::unique_lock lock(opening->mutex);
    while (!opening->doneChanged.wait_for(lock, stop, TrackReader::waitSlice, [&] { return opening->done; })) {
        if (stop.stop_requested())
            throw CancellationError();
        if (std::chrono::steady_clock::now() >= deadline)
            throw TrackReader::ReadError::timedOut(0);
    }
    error = opening->error;
    return std::move(opening->drive);
}

// What a disc image that can't be opened for a rip is told: what loading it says, which names the
// file at fault; only when it loads again meanwhile, that it changed while it was opened.
TrackReader::ReadError imageFault(const QString &source, int error)
{
    try {
        AudioDisc::loadFromDrive(fileUrl(source));
    } catch (const Error &fault) {
        return TrackReader::ReadError::imageUnreadable(fault.message(), error == 0 ? EIO : error);
    }
    return TrackReader::ReadError::imageUnreadable(
        QCoreApplication::translate("DriveReader", "“%1” changed while it was opened. Open it again.")
            .arg(shownName(QFileInfo(source).fileName())),
        error == 0 ? EIO : error);
}

} // namespace

namespace {

// The path of a track URL: a path whose names are not all UTF-8 travels as its percent-encoded
// bytes, as in a file URL.
QString trackUrlPath(const QUrl &url)
{
    const QString path = url.path();
    if (!path.contains(QChar(QChar::ReplacementCharacter)))
        return path;
    return decodedPath(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

} // namespace

QUrl DriveTrackAddress::url() const
{
    QUrl url;
    url.setScheme(QLatin1String(scheme));
    if (hasCarriedBytes(source))
        url.setPath(QString::fromLatin1(encodedPath(source).toPercentEncoding("/")), QUrl::TolerantMode);
    else
        url.setPath(source);
    url.setQuery(QUrlQuery{{kTrackKey, QString::number(number)}});
    return url;
}

QString DriveTrackAddress::sourcePath(const QUrl &url)
{
    if (url.isLocalFile())
        return localPath(url);
    if (url.scheme() == QLatin1String(scheme))
        return trackUrlPath(url);
    return {};
}

std::optional<DriveTrackAddress> DriveTrackAddress::fromURL(const QUrl &url)
{
    if (url.scheme() != QLatin1String(scheme) || url.path().isEmpty())
        return std::nullopt;
    bool ok = false;
    const qint64 number = QUrlQuery(url).queryItemValue(kTrackKey).toLongLong(&ok);
    if (!ok || number < 1 || number > 99)
        return std::nullopt;
    return DriveTrackAddress{trackUrlPath(url), number};
}

TOC tocFromDriveContents(const CdDrive::Contents &contents)
{
    TOC toc;
    for (const CdDrive::TrackEntry &entry : contents.tracks)
        toc.tracks.append({entry.number, entry.startSector, entry.isAudio});
    toc.leadoutSector = contents.leadoutSector;
    return toc;
}

qint64 DriveReader::sectorReadFunction(CdDrive &drive, void *destination, qint64 count, qint64 offset)
{
    return drive.readAudio(destination, count, offset);
}

DriveReader::DriveReader(const QUrl &trackURL, ReadFunction readFunction, double timeout, std::stop_token stop,
                         qint64 tableSectors)
    : m_timeout(timeout)
{
    throwIfCancelled(stop);
    const std::optional<DriveTrackAddress> address = DriveTrackAddress::fromURL(trackURL);
    if (!address)
        throw ReadError::openFailed(EINVAL);
    // A disc image that can't be read is told of as when it is loaded: by its files and what is
    // wrong with them, never as a drive's fault.
    const bool isImage = CueSheet::isSheetPath(address->source);
    const QString sheetName = shownName(QFileInfo(address->source).fileName());
    auto unreadable = [&](int error) {
        return isImage ? imageFault(address->source, error) : ReadError::openFailed(error);
    };
    int error = 0;
    try {
        m_drive = openWaiting(address->source, timeout, stop, error);
    } catch (const ReadError &) {
        if (isImage)
            throw ReadError::imageOpenTimedOut(sheetName);
        throw;
    }
    if (!m_drive)
        throw unreadable(error);
    if (!m_drive->contents())
        throw unreadable(EIO);

    // The track's extent as the loaded disc states it: the last audio track of an enhanced CD
    // ends where its audio session ends, not at the disc's lead-out.
    const TOC toc = tocFromDriveContents(*m_drive->contents());
    if (!toc.isWellFormed())
        throw unreadable(EIO);
    const QList<TOC::Track> audio = toc.audioTracks();
    const auto track =
        std::find_if(audio.cbegin(), audio.cend(), [&](const TOC::Track &t) { return t.number == address->number; });
    if (track == audio.cend() && isImage)
        throw ReadError::imageUnreadable(QCoreApplication::translate("DriveReader", "“%1” has no audio track %2.")
                                             .arg(sheetName)
                                             .arg(address->number),
                                         ENOENT);
    if (track == audio.cend())
        throw ReadError::openFailed(ENOENT);
    m_number = address->number;
    m_dataOffset = (track->startSector - CdDrive::msfOffset) * CdDrive::sectorSize;
    // An image that holds less of the track than when its disc was loaded is read up to where it
    // ends, where the track fails.
    m_dataLength = std::max(toc.sectorCount(m_number), isImage ? tableSectors : 0) * CdDrive::sectorSize;
    setSource(
        [drive = m_drive, readFunction = std::move(readFunction)](char *destination, qint64 count, qint64 offset) {
            return readFunction(*drive, destination, count, offset);
        });
}

DriveReader::~DriveReader() = default;

QString DriveReader::imageFileName(qint64 at) const
{
    const QString image = m_drive->imageFileAt(m_dataOffset + at);
    return image.isEmpty() ? QString() : shownName(QFileInfo(image).fileName());
}

qint64 DriveReader::read(std::span<char> into, qint64 at, std::stop_token stop)
{
    // CD audio comes off the disc little-endian, as the reader hands it on.
    qint64 got = 0;
    try {
        got = readFrames(into, at, m_dataLength, m_dataOffset, false, m_timeout, m_failedReads, stop);
    } catch (const ReadError &error) {
        // A disc image's file is at fault, never a disc: the message names it.
        const QString image = imageFileName(at);
        if (image.isEmpty())
            throw;
        if (error.code() == ReadErrorCode::readFailed && error.errnoValue() == ENODATA)
            throw ReadError::imageCutShort(error.position(), image);
        if (error.code() == ReadErrorCode::readFailed)
            throw ReadError::imageReadFailed(error.position(), image, error.errnoValue());
        if (error.code() == ReadErrorCode::timedOut)
            throw ReadError::imageTimedOut(error.position(), image);
        throw;
    }
    // Nothing read where the track still has a whole frame: its image holds no more of it.
    if (got == 0 && at >= 0 && qint64(into.size()) >= bytesPerFrame && m_dataLength - at >= bytesPerFrame) {
        const QString image = imageFileName(at);
        if (!image.isEmpty())
            throw ReadError::imageCutShort(double(at) / double(bytesPerSecond), image);
    }
    return got;
}

} // namespace ripwell
