#include "engine/DiscAccess.h"

#include "engine/Deadline.h"
#include "engine/DriveReader.h"
#include "platform/CueSheet.h"
#include "platform/LocalPaths.h"
#include "platform/MountTable.h"
#include "platform/UDisksEject.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

#include <dirent.h>
#include <sys/stat.h>

namespace ripwell {

namespace {

struct DiscAccessText {
    Q_DECLARE_TR_FUNCTIONS(DiscAccess)
};

QString canonical(const QString &path)
{
    const QString resolved = canonicalPath(path);
    return resolved.isEmpty() ? path : resolved;
}

// Whether the folder holds anything that is not hidden.
bool hasVisibleEntries(const QString &folder)
{
    DIR *dir = ::opendir(encodedPath(folder).constData());
    if (!dir)
        return false;
    bool found = false;
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.') {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// Where the desktop mounts removable media: /media/<user> on Debian, /run/media/<user> elsewhere;
// the home folder when nothing is mounted there (a disc image is more likely at home then).
QString removableMediaFolder()
{
    const QString user = qEnvironmentVariable("USER");
    const QStringList candidates{QStringLiteral("/media/") + user, QStringLiteral("/run/media/") + user,
                                 QStringLiteral("/media")};
    for (const QString &folder : candidates)
        if (!user.isEmpty() || !folder.endsWith(QLatin1Char('/')))
            if (isFolder(folder) && hasVisibleEntries(folder))
                return folder;
    return QDir::homePath();
}

} // namespace

std::optional<QUrl> DiscAccess::audioCDVolumes()
{
    return audioCDVolumes(CdDrive::driveDevices(), &CdDrive::discKind);
}

std::optional<QUrl> DiscAccess::audioCDVolumes(const QStringList &devices,
                                               const std::function<CdDrive::DiscKind(const QString &)> &discKind)
{
    // A drive the user may not read is named when no other holds an audio CD: reading it then
    // tells the user why, where passing over it would show an empty drive.
    std::optional<QUrl> refused;
    for (const QString &device : devices) {
        const CdDrive::DiscKind kind = discKind(device);
        if (kind == CdDrive::DiscKind::audio || kind == CdDrive::DiscKind::mixed)
            return fileUrl(device);
        if (kind == CdDrive::DiscKind::refused && !refused)
            refused = fileUrl(device);
    }
    return refused;
}

DiscSourceChoice DiscAccess::sourceChoice(const std::optional<QUrl> &volume)
{
    DiscSourceChoice choice;
    choice.nameFilters = {DiscAccessText::tr("CD images (*.cue)"), DiscAccessText::tr("All Files (*)")};
    if (!volume) {
        choice.title = DiscAccessText::tr("Open Audio CD");
        choice.acceptLabel = DiscAccessText::tr("Open");
        choice.message =
            DiscAccessText::tr("Choose a CD drive, a folder laid out as an audio CD, or the CUE sheet (.cue) of a disc "
                               "image.");
        choice.startFolder = removableMediaFolder();
        return choice;
    }
    choice.title = DiscAccessText::tr("Allow Access to This Disc");
    choice.acceptLabel = DiscAccessText::tr("Allow Access");
    choice.message = DiscAccessText::tr("Click Allow Access to read this CD.");
    choice.startFolder = removableMediaFolder();
    const QString path = DriveTrackAddress::sourcePath(*volume);
    if (!path.isEmpty())
        choice.startFolder = isFolder(path) ? QFileInfo(path).absoluteFilePath() : QFileInfo(path).absolutePath();
    return choice;
}

QString DiscAccess::discSourceFor(const QString &chosen)
{
    const QString absolute = QFileInfo(chosen).absoluteFilePath();
    const QString suffix = QFileInfo(chosen).suffix().toLower();
    struct stat seen { };
    const bool isFile = ::stat(encodedPath(absolute).constData(), &seen) == 0 && S_ISREG(seen.st_mode);
    if (!isFile || (suffix != QLatin1String("bin") && suffix != QLatin1String("img")))
        return absolute;
    const QString folder = QFileInfo(chosen).absolutePath();
    const QString image = canonical(absolute);
    // The sheet named like the image is the likely one: it is looked at first.
    QStringList sheets;
    if (DIR *dir = ::opendir(encodedPath(folder).constData())) {
        while (const dirent *entry = ::readdir(dir)) {
            const QString name = decodedPath(entry->d_name);
            if (CueSheet::isSheetPath(name))
                sheets.append(name);
        }
        ::closedir(dir);
    }
    std::sort(sheets.begin(), sheets.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    const QString alike = QFileInfo(chosen).completeBaseName() + QLatin1String(".cue");
    std::stable_partition(sheets.begin(), sheets.end(),
                          [&](const QString &name) { return name.compare(alike, Qt::CaseInsensitive) == 0; });
    for (const QString &name : std::as_const(sheets)) {
        const QString sheet = folder + QLatin1Char('/') + name;
        // Most sheets beside it name another image on their first FILE line: they are read no
        // further than that line.
        const std::optional<CueSheet::ImageFile> first = CueSheet::firstImageFile(sheet);
        if (!first || canonical(decodedPath(first->nativePath)) != image)
            continue;
        const std::optional<CueSheet::ImageFile> named = CueSheet::imageFile(sheet);
        if (named && canonical(decodedPath(named->nativePath)) == image)
            return sheet;
    }
    return absolute;
}

std::optional<QUrl> DiscAccess::requestAccess(const std::optional<QUrl> &volume, const Chooser &chooser)
{
    const std::optional<QString> chosen = chooser(sourceChoice(volume));
    if (!chosen || chosen->isEmpty())
        return std::nullopt;
    return fileUrl(QFileInfo(*chosen).absoluteFilePath());
}

DiscAccess::EjectFunctions DiscAccess::defaultEjectFunctions()
{
    EjectFunctions functions;
    functions.desktopEject = [](const QString &device) {
        return udisksEjectDrive(device, std::chrono::milliseconds(qint64(ejectDeadlineSeconds * 1000)));
    };
    functions.forcedEject = &CdDrive::eject;
    functions.driveDevices = &CdDrive::driveDevices;
    return functions;
}

bool DiscAccess::namesDevice(const QUrl &volume)
{
    const QString path = DriveTrackAddress::sourcePath(volume);
    return !path.isEmpty() && isDeviceNode(path);
}

std::optional<QString> DiscAccess::ejectableDevice(const QUrl &volume, const QStringList &drives)
{
    const QString path = DriveTrackAddress::sourcePath(volume);
    if (path.isEmpty())
        return std::nullopt;
    // A device node counts only when it is a CD drive, and a folder only when it is mounted from
    // one: the eject must never throw out a USB stick or try the system disk.
    QString device = path;
    if (!path.startsWith(QLatin1String("/dev/"))) {
        if (!isFolder(path))
            return std::nullopt;
        const std::optional<MountTable::Mount> mount = MountTable::current().mountHolding(canonicalPath(path));
        device = mount ? mount->source : QString();
        if (device.isEmpty())
            return std::nullopt;
    }
    for (const QString &drive : drives)
        if (canonical(drive) == canonical(device))
            return device;
    return std::nullopt;
}

namespace {

enum class EjectOutcome { noDrive, ejected, refused };

// The whole of one eject as blocking work for a deadline: finding the system's drives and the one
// behind the volume (device scans and file-system queries, which a hung drive can stall) and the
// eject itself.
std::function<EjectOutcome()> ejectWork(const QUrl &volume, std::function<QStringList()> driveDevices,
                                        std::function<bool(const QString &)> eject)
{
    return [volume, driveDevices = std::move(driveDevices), eject = std::move(eject)] {
        const QStringList drives = driveDevices ? driveDevices() : CdDrive::driveDevices();
        const std::optional<QString> device = DiscAccess::ejectableDevice(volume, drives);
        if (!device)
            return EjectOutcome::noDrive;
        return eject(*device) ? EjectOutcome::ejected : EjectOutcome::refused;
    };
}

} // namespace

// GCC 12: see src/README.md, co_await (for the coroutines below)
QCoro::Task<bool> DiscAccess::eject(QUrl volume, EjectFunctions functions)
{
    QCoro::Task<std::optional<EjectOutcome>> desktop = withDeadline<EjectOutcome>(
        functions.deadlineSeconds, ejectWork(volume, functions.driveDevices, functions.desktopEject));
    const std::optional<EjectOutcome> outcome = co_await std::move(desktop);
    if (outcome == EjectOutcome::ejected)
        co_return true;
    if (outcome == EjectOutcome::noDrive)
        co_return false;
    // Refused, failed or still hanging (it may yet finish on its own thread): eject directly.
    QCoro::Task<bool> forced = forceUnmountAndEject(std::move(volume), std::move(functions));
    const bool result = co_await std::move(forced);
    co_return result;
}

QCoro::Task<bool> DiscAccess::eject(QUrl volume)
{
    return eject(std::move(volume), defaultEjectFunctions());
}

QCoro::Task<bool> DiscAccess::forceUnmountAndEject(QUrl volume)
{
    return forceUnmountAndEject(std::move(volume), defaultEjectFunctions());
}

QCoro::Task<bool> DiscAccess::forceUnmountAndEject(QUrl volume, EjectFunctions functions)
{
    // The drive's own answer is the result: a refused eject (a busy data session, a locked tray)
    // is reported as the failure it is.
    QCoro::Task<std::optional<EjectOutcome>> forced = withDeadline<EjectOutcome>(
        functions.deadlineSeconds, ejectWork(volume, functions.driveDevices, functions.forcedEject));
    const std::optional<EjectOutcome> outcome = co_await std::move(forced);
    co_return outcome == EjectOutcome::ejected;
}

} // namespace ripwell
