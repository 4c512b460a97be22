/*
 * Free functions that turn what is known about the disc, the rip and the volume into the texts and
 * button states of the disc screen. They keep nothing between calls; volumeDisplayName() also asks
 * the file system, and needsAccessHeadline() builds on its answer.
 */
#include "views/disc/DiscScreenRules.h"

#include "engine/AlbumInfo.h"
#include "platform/LocalPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace ripwell {

namespace {

// Gives the free functions below a tr() whose strings are looked up under the view's own
// translation context.
struct DiscViewText {
    Q_DECLARE_TR_FUNCTIONS(ripwell::DiscView)
};

} // namespace

QString discLine(const std::optional<AudioDisc> &disc)
{
    qint64 count = 0;
    double seconds = 0;
    if (disc) {
        count = disc->tracks.size();
        for (const AudioDisc::Track &track : disc->tracks)
            seconds += track.duration;
    }
    return DiscViewText::tr("%1 tracks · %2").arg(count).arg(formatTrackTime(seconds));
}

HeaderButtons headerButtons(bool ripRunning, bool anyTrackIncluded)
{
    // Filled by position: ripCD, albumInfo, play. Reordering the struct's fields would swap the
    // buttons without a compile error.
    return {!ripRunning && anyTrackIncluded, !ripRunning, !ripRunning};
}

QString volumeDisplayName(const QUrl &volume)
{
    if (volume.isLocalFile()) {
        const QString path = localPath(volume);
        if (isFolder(path)) {
            // The root of a file system has an empty dirName(), so it falls through to the
            // untitled name.
            const QString name = QDir(path).dirName();
            if (!name.isEmpty())
                return name;
        }
    }
    return AudioDisc::untitledName;
}

QString needsAccessHeadline(const QUrl &volume)
{
    return DiscViewText::tr("“%1” Is Ready").arg(volumeDisplayName(volume));
}

QString noDiscDescription(bool hasCDDrive)
{
    if (hasCDDrive)
        return DiscViewText::tr("Your disc will appear here, ready to play or rip.");
    return DiscViewText::tr("This computer has no CD drive. To rip a disc image, open its CUE sheet (.cue) with "
                            "“Open Audio CD…”.");
}

std::optional<qint64> firstTrackToPlay(const std::optional<AudioDisc> &disc)
{
    if (!disc || disc->tracks.isEmpty())
        return std::nullopt;
    return disc->tracks.first().number;
}

} // namespace ripwell
