#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUrl>

#include <optional>

namespace ripwell {

struct LibraryAlbum;

// One entry of the player's queue: a track of the disc or a music file of the library.
struct PlayableItem {
    QUrl url; // the file, or a "cdda:" address of a track on a drive or disc image
    QString title;
    QString artist;
    QString album;
    double duration = 0;               // seconds, as known before playing
    std::optional<QByteArray> artwork; // the album cover as an encoded image file
    bool isFromCD = false;

    // An item is identified in lists by its file.
    const QUrl &id() const { return url; }

    bool operator==(const PlayableItem &) const = default;
};

// Listed in this order by the repeat picker.
enum class RepeatMode { off, all, one };

inline constexpr RepeatMode allRepeatModes[] = {RepeatMode::off, RepeatMode::all, RepeatMode::one};

// The text a mode is stored and exchanged as: "off", "all", "one".
QString repeatModeText(RepeatMode mode);
// The mode of exactly that text (case included); none for any other text.
std::optional<RepeatMode> repeatModeFromText(const QString &text);

// The album's tracks as player items, in the album's order: the album's artist stands in for a
// track without one, and every item carries the whole cover file (read once) when it can be read.
QList<PlayableItem> playableItems(const LibraryAlbum &album);

} // namespace ripwell

Q_DECLARE_METATYPE(ripwell::PlayableItem)
Q_DECLARE_METATYPE(ripwell::RepeatMode)
