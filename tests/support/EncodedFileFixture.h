#pragma once

#include "engine/AlbumInfo.h"
#include "engine/EncodingSettings.h"
#include "engine/ID3Tagger.h"

#include <QByteArray>
#include <QDir>
#include <QString>

#include <optional>

namespace ripwell::testsupport {

// Music files encoded and tagged the way a rip makes them, for tests that read them back or
// need files this program wrote (and, for contrast, files it didn't).
struct EncodedFileFixture {
    // CD audio (44,100 Hz, stereo, interleaved native 16-bit): a chord and a little noise,
    // the same bytes on every call.
    static QByteArray synthesizedAudio(double seconds);

    // A small album: "Fixture Album" by "Fixture Artist", 1999-05-01, "Rock", disc 1 of 2,
    // release ID "4f2b0c5e-3a5d-4c1e-9a77-1b2c3d4e5f60", three tracks of which track 2 has its
    // own artist ("Guest Artist").
    static AlbumInfo sampleAlbum();
    // A small JPEG cover (64 × 48 by default).
    static QByteArray sampleArtwork(int width = 64, int height = 48);
    // A JPEG cover with the fine detail of a photograph, so that it weighs what a real one does
    // (about 0.3 MB at 1000 × 1000); the same bytes for the same size and seed.
    static QByteArray photoArtwork(int width, int height, quint32 seed);

    // The default settings with the format switched to `format`.
    static EncodingSettings settingsFor(AudioFormat format);
    // "mp3", "m4a" (AAC and Apple Lossless) or "flac".
    static QString extensionFor(AudioFormat format);

    // Encodes `seconds` of synthesized audio with `settings` into `filePath` (whose extension
    // must fit the format) and tags it for `track` of `album` as a rip does. Throws on failure.
    static void write(const QString &filePath, const EncodingSettings &settings, const AlbumInfo &album,
                      const TrackInfo &track, const std::optional<QByteArray> &artwork,
                      const ID3Options &id3Options = {}, double seconds = 1.0);

    // Writes track `trackNumber` of `album` into `folder` under the name a rip gives it
    // ("01 Title.flac" …) and returns its path.
    static QString make(const QDir &folder, AudioFormat format, const AlbumInfo &album, qint64 trackNumber,
                        const std::optional<QByteArray> &artwork = std::nullopt, const ID3Options &id3Options = {},
                        double seconds = 1.0);

    // A "format" (AudioFormat) and an "id3Version" (ID3v2Version) column with one row for each
    // kind of file a rip writes: MP3 with either tag version, AAC, Apple Lossless, FLAC.
    static void addFormatRows();
};

} // namespace ripwell::testsupport
