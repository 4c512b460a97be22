#pragma once

#include "engine/AudioDisc.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace ripwell {

// "12 tracks · 48:31": the number of the disc's tracks and their whole length, every track
// counted whether it is included or not; "0 tracks · 0:00" without a disc.
QString discLine(const std::optional<AudioDisc> &disc);

// Which of the album header's buttons can be pressed.
struct HeaderButtons {
    bool ripCD = false;
    bool albumInfo = false;
    bool play = false;
    bool operator==(const HeaderButtons &) const = default;
};
// A rip under way disables all three; with no track included only "Rip CD" is disabled.
HeaderButtons headerButtons(bool ripRunning, bool anyTrackIncluded);

// The name a disc that waits for access goes by: the folder's name for a folder laid out as an
// audio CD, "Audio CD" for a drive or disc image (whose own title can't be read without access).
QString volumeDisplayName(const QUrl &volume);
// "“name” Is Ready".
QString needsAccessHeadline(const QUrl &volume);

// What the empty disc screen says under "Insert an Audio CD": without a CD drive, that a disc
// image can be opened from its CUE sheet instead.
QString noDiscDescription(bool hasCDDrive);

// The track "Play" starts with: the disc's first track; none without a disc or tracks.
std::optional<qint64> firstTrackToPlay(const std::optional<AudioDisc> &disc);

} // namespace ripwell
