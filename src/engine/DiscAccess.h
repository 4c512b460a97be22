#pragma once

#include "platform/CdDrive.h"
#include "platform/DiscSourceChooser.h"

#include <QStringList>
#include <QUrl>
#include <QCoroTask>

#include <functional>
#include <optional>

namespace ripwell {

// Finding the audio CD, letting the user point the program at one, and ejecting it.
class DiscAccess {
public:
    // How long the desktop's eject (and then the forced one) may take before it counts as failed.
    static constexpr double ejectDeadlineSeconds = 30.0;

    // The first CD drive that holds an audio CD (audio only, or audio with a data session), as a
    // file URL of its device node; else the first drive the user may not open; none when no
    // drive holds one. Blocking; asks each drive once.
    static std::optional<QUrl> audioCDVolumes();
    // The same over given drives and a given way of telling what each holds.
    static std::optional<QUrl> audioCDVolumes(const QStringList &devices,
                                              const std::function<CdDrive::DiscKind(const QString &)> &discKind);

    // Shows what to choose and returns the chosen path, or none when the user cancels.
    using Chooser = std::function<std::optional<QString>(const DiscSourceChoice &)>;

    // Lets the user choose where to read the CD from: a folder laid out as an audio-CD volume, a
    // drive's device node or a CUE sheet. Starts next to `volume` when given, else where the
    // desktop mounts removable media (or at home when nothing is mounted there). Main thread (the
    // default chooser is a modal dialog). Returns the chosen item as a file URL, whatever it is
    // (reading it says what is wrong with it); none when the user cancels. A disc image's .bin or
    // .img is returned as it is: finding its sheet reads files (discSourceFor, off the main thread).
    static std::optional<QUrl> requestAccess(const std::optional<QUrl> &volume,
                                             const Chooser &chooser = chooseDiscSource);
    // What the chooser shows: to open a disc when no volume is given, else to allow access to it.
    static DiscSourceChoice sourceChoice(const std::optional<QUrl> &volume);
    // The disc source a chosen path stands for: a disc image's .bin or .img file stands for the
    // CUE sheet beside it that names it; any other path for itself. Reads the sheets beside an
    // image: never on the main thread.
    static QString discSourceFor(const QString &chosen);

    // The two ways of ejecting, each blocking and true on success; injectable for tests.
    struct EjectFunctions {
        // The desktop's eject (UDisks2 on the system bus).
        std::function<bool(const QString &device)> desktopEject;
        // The eject straight through the drive (libcdio).
        std::function<bool(const QString &device)> forcedEject;
        // The system's CD drives: only their discs are ejected.
        std::function<QStringList()> driveDevices;
        double deadlineSeconds = ejectDeadlineSeconds;
    };
    static EjectFunctions defaultEjectFunctions();

    // Ejects the disc of `volume` (a CD drive's device URL, or a folder mounted from one): first
    // the desktop's eject under the deadline; when it fails or hangs, the forced eject. True only
    // when one of them ejected the disc; false too when the URL names no CD drive (a CUE sheet, a
    // plain folder, another disk). Main thread.
    static QCoro::Task<bool> eject(QUrl volume);
    static QCoro::Task<bool> eject(QUrl volume, EjectFunctions functions);

    // The forced eject alone, under the same deadline; true only when the drive ejected.
    static QCoro::Task<bool> forceUnmountAndEject(QUrl volume);
    static QCoro::Task<bool> forceUnmountAndEject(QUrl volume, EjectFunctions functions);

    // Whether a volume URL names a device node (a drive) rather than a disc image or a folder.
    static bool namesDevice(const QUrl &volume);

    // The CD drive behind a volume URL, among `drives`; none when it names none of them.
    static std::optional<QString> ejectableDevice(const QUrl &volume, const QStringList &drives);
};

} // namespace ripwell
