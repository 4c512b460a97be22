#pragma once

#include "engine/AlbumInfo.h"
#include "engine/AudioDisc.h"
#include "engine/EncodingSettings.h"
#include "engine/ID3Tagger.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace ripwell {

class TrackReader;

// Everything one rip needs. The engine works on its own copy and fills in the two artwork fields
// from `artworkSource` when that is given.
struct RipJob {
    // Opens the reader of one track; called on the rip's worker thread, which passes its stop
    // token. Throws when the track can't be opened.
    using ReaderFactory =
        std::function<std::unique_ptr<TrackReader>(const AudioDisc::Track &track, std::stop_token stop)>;

    QList<AudioDisc::Track> tracks; // in the order they are ripped
    AlbumInfo album;                // passed normalised
    EncodingSettings settings;
    ID3Options id3Options; // MP3 only
    QUrl destination;      // the library folder
    FolderLayout layout = FolderLayout::artistAlbum;
    bool verify = false;                       // read every track an extra time and compare the reads
    std::optional<QByteArray> embeddedArtwork; // JPEG embedded into every file's tags
    std::optional<QByteArray> coverFile;       // JPEG written as cover.jpg into the album folder
    std::optional<QByteArray> artworkSource;   // the chosen cover, in any image format
    bool savesCoverFile = false;               // derive coverFile from artworkSource
    qint64 debugBytesPerSecondLimit = 0;       // 1 or more: every read pass is held back to this rate
    ReaderFactory makeReader;                  // empty: defaultReaderFactory()

    // The readers of a loaded disc, chosen by each track's URL, with the usual 45-second time-out
    // for one read attempt.
    static ReaderFactory defaultReaderFactory();
};

} // namespace ripwell
