#include "platform/CdDrive.h"

#include "platform/CueSheet.h"
#include "platform/DiscImage.h"
#include "platform/LocalPaths.h"

#include <QFileInfo>
#include <QLoggingCategory>

#include <cdio/cdio.h>
#include <cdio/cdtext.h>
#include <cdio/logging.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <vector>
#include <fcntl.h>
#include <unistd.h>

namespace ripwell {

namespace {

Q_LOGGING_CATEGORY(lcCdio, "ripwell.cdio", QtWarningMsg)

void logFromCdio(cdio_log_level_t level, const char *message)
{
    if (level >= CDIO_LOG_WARN)
        qCInfo(lcCdio, "%s", message);
    else
        qCDebug(lcCdio, "%s", message);
}

// libcdio's own log handler ends the process on an error message, which a malformed CUE sheet
// chosen by the user is enough to cause; its messages go to a logging category instead.
void installLogHandler()
{
    static std::once_flag once;
    std::call_once(once, [] { cdio_log_set_handler(&logFromCdio); });
}

std::optional<CdDrive::Contents> readContents(CdIo_t *cdio)
{
    const track_t first = cdio_get_first_track_num(cdio);
    const track_t count = cdio_get_num_tracks(cdio);
    if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || count == 0)
        return std::nullopt;
    CdDrive::Contents contents;
    for (int number = first; number < int(first) + int(count); ++number) {
        // libcdio's LBA already counts the 150 sectors before sector 0: the MSF scale.
        const lba_t start = cdio_get_track_lba(cdio, track_t(number));
        if (start == CDIO_INVALID_LBA)
            return std::nullopt;
        contents.tracks.append(
            {number, qint64(start), cdio_get_track_format(cdio, track_t(number)) == TRACK_FORMAT_AUDIO});
    }
    const lba_t leadout = cdio_get_track_lba(cdio, CDIO_CDROM_LEADOUT_TRACK);
    if (leadout == CDIO_INVALID_LBA)
        return std::nullopt;
    contents.leadoutSector = leadout;
    std::sort(contents.tracks.begin(), contents.tracks.end(),
              [](const auto &a, const auto &b) { return a.number < b.number; });
    return contents;
}

// A drive's CD-Text as libcdio hands it over, converted to UTF-8 from the disc's character set.
CdDrive::Text cdText(cdtext_t *text, track_t track)
{
    CdDrive::Text result;
    if (!text)
        return result;
    if (const char *title = cdtext_get_const(text, CDTEXT_FIELD_TITLE, track))
        result.title = QString::fromUtf8(title);
    if (const char *performer = cdtext_get_const(text, CDTEXT_FIELD_PERFORMER, track))
        result.performer = QString::fromUtf8(performer);
    return result;
}

std::mutex &registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

// One entry per source: the open drive while anyone holds it, and a lock that lets one caller
// open it while callers for other sources go on (opening a struggling drive can take long).
struct RegistryEntry {
    std::weak_ptr<CdDrive> drive;
    std::shared_ptr<std::mutex> opening = std::make_shared<std::mutex>();
};

std::map<QString, RegistryEntry> &registry()
{
    static std::map<QString, RegistryEntry> drives;
    return drives;
}

} // namespace

struct CdDrive::Handle {
    Handle(CdIo_t *cdio, std::unique_ptr<DiscImage> image) : cdio(cdio), image(std::move(image)) { }
    ~Handle()
    {
        if (cdio)
            cdio_destroy(cdio);
    }
    // A drive's libcdio handle, or the disc image, whose files it holds open.
    CdIo_t *const cdio;
    const std::unique_ptr<DiscImage> image;
};

CdDrive::CdDrive(QString source) : m_source(std::move(source))
{
}

CdDrive::~CdDrive() = default;

std::shared_ptr<CdDrive> CdDrive::open(const QString &source, int *error, DiscImage::Fault *imageFault)
{
    auto fail = [error](int e) -> std::shared_ptr<CdDrive> {
        if (error)
            *error = e;
        return nullptr;
    };
    installLogHandler();
    const QByteArray path = encodedPath(source);
    const bool isImage = CueSheet::isSheetPath(source);
    if (!isImage) {
        // libcdio reports no reason when it cannot open something; a plain open tells refused
        // access and missing files apart. O_NONBLOCK lets a drive without a disc open too.
        const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            return fail(errno);
        ::close(fd);
    }

    const QString canonical = canonicalPath(source);
    const QString key = canonical.isEmpty() ? QFileInfo(source).absoluteFilePath() : canonical;

    std::shared_ptr<std::mutex> opening;
    {
        std::lock_guard lock(registryMutex());
        RegistryEntry &entry = registry()[key];
        if (auto existing = entry.drive.lock())
            return existing;
        opening = entry.opening;
    }
    std::lock_guard openLock(*opening);
    {
        std::lock_guard lock(registryMutex());
        if (auto existing = registry()[key].drive.lock())
            return existing; // opened by another caller while this one waited
    }

    std::shared_ptr<CdDrive> drive(new CdDrive(source));
    if (isImage) {
        auto opened = DiscImage::open(source);
        if (DiscImage::Fault *fault = std::get_if<DiscImage::Fault>(&opened)) {
            const bool unopenable = fault->kind == DiscImage::Fault::Kind::sheetUnopenable;
            if (imageFault)
                *imageFault = *fault;
            return fail(unopenable ? fault->error : EIO);
        }
        drive->m_handle = std::make_unique<Handle>(nullptr, std::get<std::unique_ptr<DiscImage>>(std::move(opened)));
        drive->m_contents = drive->m_handle->image->contents();
        drive->m_text = drive->m_handle->image->text();
    } else {
        CdIo_t *cdio = isDeviceNode(source) ? cdio_open(path.constData(), DRIVER_DEVICE)
                                            : cdio_open(path.constData(), DRIVER_UNKNOWN);
        if (!cdio)
            return fail(EIO);
        drive->m_handle = std::make_unique<Handle>(cdio, nullptr);
        drive->m_contents = readContents(cdio);
        if (drive->m_contents) {
            cdtext_t *text = cdio_get_cdtext(cdio);
            const int last = drive->m_contents->tracks.constLast().number;
            drive->m_text.resize(last + 1);
            drive->m_text[0] = cdText(text, 0);
            for (const TrackEntry &track : std::as_const(drive->m_contents->tracks))
                drive->m_text[track.number] = cdText(text, track_t(track.number));
        }
    }
    std::lock_guard lock(registryMutex());
    registry()[key].drive = drive;
    return drive;
}

qint64 CdDrive::readAudio(void *destination, qint64 count, qint64 byteOffset)
{
    if (count <= 0)
        return 0;
    if (!m_contents || byteOffset < 0)
        return -EINVAL;
    const qint64 endSector = m_contents->leadoutSector - msfOffset;
    const qint64 firstSector = byteOffset / sectorSize;
    if (firstSector >= endSector)
        return 0;
    const qint64 lastSector = std::min(endSector, (byteOffset + count + sectorSize - 1) / sectorSize);
    const qint64 sectors = lastSector - firstSector;
    if (m_handle->image) {
        std::lock_guard lock(m_readMutex);
        return m_handle->image->readAudio(static_cast<char *>(destination),
                                          std::min(count, lastSector * sectorSize - byteOffset), byteOffset);
    }

    // A read of whole sectors (as a rip's reads are) goes straight into the destination; any other
    // goes through a buffer of whole sectors.
    const qint64 skip = byteOffset - firstSector * sectorSize;
    const bool direct = skip == 0 && sectors * sectorSize <= count;
    std::vector<char> buffer;
    if (!direct)
        buffer.resize(size_t(sectors * sectorSize));
    char *const sectorData = direct ? static_cast<char *>(destination) : buffer.data();
    {
        std::lock_guard lock(m_readMutex);
        for (qint64 done = 0; done < sectors;) {
            const qint64 batch = std::min(sectorsPerCommand, sectors - done);
            errno = 0;
            const driver_return_code_t rc = cdio_read_audio_sectors(m_handle->cdio, sectorData + done * sectorSize,
                                                                    lsn_t(firstSector + done), uint32_t(batch));
            if (rc != DRIVER_OP_SUCCESS)
                return -(errno != 0 ? errno : EIO);
            done += batch;
        }
    }
    const qint64 available = std::min(count, sectors * sectorSize - skip);
    if (!direct)
        std::memcpy(destination, buffer.data() + skip, size_t(available));
    return available;
}

QString CdDrive::imageFileAt(qint64 byteOffset) const
{
    return m_handle->image ? m_handle->image->fileAt(byteOffset) : QString();
}

QList<CueSheet::ImageFile> CdDrive::imageFiles() const
{
    return m_handle->image ? m_handle->image->files() : QList<CueSheet::ImageFile>();
}

QStringList CdDrive::driveDevices()
{
    installLogHandler();
    QStringList devices;
    char **list = cdio_get_devices(DRIVER_DEVICE);
    if (!list)
        return devices;
    for (char **device = list; *device; ++device)
        devices.append(decodedPath(*device));
    cdio_free_device_list(list);
    return devices;
}

CdDrive::DiscKind CdDrive::discKind(const QString &device)
{
    installLogHandler();
    const QByteArray path = encodedPath(device);
    // libcdio takes a drive it may not open for an empty one.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == EACCES || errno == EPERM ? DiscKind::refused : DiscKind::none;
    ::close(fd);
    CdIo_t *cdio = cdio_open(path.constData(), DRIVER_DEVICE);
    if (!cdio)
        return DiscKind::none;
    // Judged by the tracks themselves: an enhanced CD (audio session, then a data session)
    // counts as mixed whatever mode the drive reports for the disc as a whole.
    const std::optional<Contents> contents = readContents(cdio);
    cdio_destroy(cdio);
    if (!contents)
        return DiscKind::none;
    const auto audio = std::count_if(contents->tracks.cbegin(), contents->tracks.cend(),
                                     [](const TrackEntry &t) { return t.isAudio; });
    if (audio == 0)
        return DiscKind::data;
    return audio == contents->tracks.size() ? DiscKind::audio : DiscKind::mixed;
}

bool CdDrive::eject(const QString &device)
{
    installLogHandler();
    const QByteArray path = encodedPath(device);
    return cdio_eject_media_drive(path.constData()) == DRIVER_OP_SUCCESS;
}

} // namespace ripwell
