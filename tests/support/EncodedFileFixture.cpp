/*
 * Produces finished MP3, FLAC and M4A files from repeatable synthetic stereo sound, using the
 * engine's own encoders and taggers. `make` chooses the track and file name and hands over to
 * `write`, which feeds the samples to an encoder in blocks. Metadata takes a different route per
 * format: MP3 tags go into the encoder up front, FLAC is tagged at its final path afterwards, and
 * M4A is exported from a temporary file into the final one. The album and artwork builders supply
 * inputs for these steps, and nothing is kept between calls.
 */
#include "EncodedFileFixture.h"

#include "engine/FLACTagger.h"
#include "engine/M4ATagger.h"
#include "engine/MP3Encoder.h"
#include "engine/SystemEncoder.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QTest>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace ripwell::testsupport {

namespace {
constexpr int kSampleRate = 44100;
// A multiple of 4, so no block splits a stereo frame: 75264 / 4 = 18816 frames, about 0.43 s.
constexpr qint64 kBlockBytes = 75264; // the rip engine's read block
} // namespace

QByteArray EncodedFileFixture::synthesizedAudio(double seconds)
{
    // A frame is two 16-bit samples, so one second gives 44100 frames and 176400 bytes. The buffer
    // can start uninitialized because the loop fills both samples of each frame.
    const qint64 frames = qint64(std::llround(seconds * kSampleRate));
    QByteArray bytes(frames * 4, Qt::Uninitialized);
    auto *samples = reinterpret_cast<qint16 *>(bytes.data());
    quint32 noise = 0x12345678;
    constexpr double twoPi = 6.283185307179586;
    for (qint64 i = 0; i < frames; ++i) {
        const double t = double(i) / kSampleRate;
        // Unsigned arithmetic wraps modulo 2^32, so the fixed seed yields the same sequence on
        // every platform.
        noise = noise * 1664525u + 1013904223u;
        // The upper 16 bits, 0 to 65535, map to -0.01 to +0.01. The low bits of this kind of
        // generator repeat after short periods, so they are dropped.
        const double n = (double(noise >> 16) / 65535.0 - 0.5) * 0.02;
        // The peaks add up to at most 0.30 + 0.15 + 0.08 + 0.01 = 0.54, or about 17694 after
        // scaling, which fits a qint16. The channels differ in pitch and in the sign of the noise,
        // so swapping them changes the data.
        const double left = 0.30 * std::sin(twoPi * 220.0 * t) + 0.15 * std::sin(twoPi * 554.37 * t)
            + 0.08 * std::sin(twoPi * 1318.5 * t) + n;
        const double right = 0.30 * std::sin(twoPi * 329.63 * t) + 0.15 * std::sin(twoPi * 440.0 * t)
            + 0.08 * std::sin(twoPi * 2637.0 * t) - n;
        samples[2 * i] = qint16(std::lround(left * 32767.0));
        samples[2 * i + 1] = qint16(std::lround(right * 32767.0));
    }
    return bytes;
}

AlbumInfo EncodedFileFixture::sampleAlbum()
{
    AlbumInfo album;
    album.title = QStringLiteral("Fixture Album");
    album.artist = QStringLiteral("Fixture Artist");
    album.year = QStringLiteral("1999-05-01");
    album.genre = QStringLiteral("Rock");
    album.discNumber = 1;
    album.discCount = 2;
    album.releaseID = QStringLiteral("4f2b0c5e-3a5d-4c1e-9a77-1b2c3d4e5f60");
    album.tracks = {TrackInfo{1, QStringLiteral("First Song"), {}},
                    TrackInfo{2, QStringLiteral("Second Song"), QStringLiteral("Guest Artist")},
                    TrackInfo{3, QStringLiteral("Third Song"), {}}};
    return album;
}

QByteArray EncodedFileFixture::sampleArtwork(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // Red grows with x and green with y. At width 64 the last column gets 63 * 255 / 64 = 251, so
    // the gradient stays below 255.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, 90));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    if (!writer.write(image))
        throw std::runtime_error("could not encode the sample artwork");
    return bytes;
}

QByteArray EncodedFileFixture::photoArtwork(int width, int height, quint32 seed)
{
    // Smooth colour fields under a grain of pseudo-random noise: the noise is what makes a JPEG
    // of a photograph large, the fields what makes its thumbnail worth looking at.
    QImage image(width, height, QImage::Format_RGB32);
    // Without the + 1, seed 0 would give state 0, which the xorshift below never leaves, and the
    // grain would be a constant -32.
    quint32 state = seed * 2654435761u + 1;
    for (int y = 0; y < height; ++y) {
        // Format_RGB32 stores one QRgb per pixel, so a row can be written directly instead of
        // through a setPixel call per pixel.
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            // The low six bits, 0 to 63, become a brightness offset of -32 to +31 shared by the
            // three channels.
            const int grain = int(state & 63) - 32;
            // The seed shifts each colour field and the remainder wraps it: with seed 3, red
            // starts at 120, green at 270 % 256 = 14 and blue at 60.
            const int r = (x * 255 / width + int(seed * 40)) % 256;
            const int g = (y * 255 / height + int(seed * 90)) % 256;
            const int b = ((x + y) * 127 / (width + height) + int(seed * 20)) % 256;
            // qRgb keeps only the low 8 bits of a channel, so without the clamp 250 + 31 = 281
            // would turn a bright value into 25.
            line[x] = qRgb(std::clamp(r + grain, 0, 255), std::clamp(g + grain, 0, 255), std::clamp(b + grain, 0, 255));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(85);
    if (!writer.write(image))
        throw std::runtime_error("could not encode the photo artwork");
    return bytes;
}

EncodingSettings EncodedFileFixture::settingsFor(AudioFormat format)
{
    EncodingSettings settings;
    settings.format = format;
    return settings;
}

QString EncodedFileFixture::extensionFor(AudioFormat format)
{
    // With no default label, the compiler can warn when the enum gains a format that is not
    // handled here.
    switch (format) {
    case AudioFormat::mp3:
        return QStringLiteral("mp3");
    case AudioFormat::aac:
    case AudioFormat::alac:
        return QStringLiteral("m4a");
    case AudioFormat::flac:
        return QStringLiteral("flac");
    }
    return {};
}

void EncodedFileFixture::write(const QString &filePath, const EncodingSettings &settings, const AlbumInfo &album,
                               const TrackInfo &track, const std::optional<QByteArray> &artwork,
                               const ID3Options &id3Options, double seconds)
{
    const QByteArray audio = synthesizedAudio(seconds);
    const auto feed = [&](TrackEncoder &encoder) {
        for (qint64 offset = 0; offset < audio.size(); offset += kBlockBytes) {
            // The last block may be shorter: one second splits into 75264 + 75264 + 25872 bytes.
            // The encoder is given a count of 16-bit samples, not bytes or frames, hence the
            // division by 2.
            const qint64 length = std::min(kBlockBytes, audio.size() - offset);
            encoder.write(reinterpret_cast<const qint16 *>(audio.constData() + offset), length / 2);
        }
        encoder.finish();
    };
    const QUrl url = QUrl::fromLocalFile(filePath);

    switch (settings.format) {
    case AudioFormat::mp3: {
        // The tags are built before any audio is encoded because the constructor takes them, so no
        // tagging step follows. The ID3v1 tag is passed only if the options ask for it.
        MP3Encoder encoder(settings, url, ID3Tagger::makeV2Tag(album, track, artwork, id3Options.version),
                           id3Options.writesID3v1 ? std::optional(ID3Tagger::makeV1Tag(album, track)) : std::nullopt);
        feed(encoder);
        break;
    }
    case AudioFormat::flac: {
        {
            // The inner block ends the encoder's lifetime before the tagger works on the same
            // path.
            SystemEncoder encoder(settings, url);
            feed(encoder);
        }
        FLACTagger::tag(album, track, artwork, url);
        break;
    }
    case AudioFormat::aac:
    case AudioFormat::alac: {
        // The untagged encoding goes beside the target under a random name, so calls writing into
        // one folder don't collide.
        const QString encoded = QFileInfo(filePath).absolutePath() + QStringLiteral("/.part-")
            + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".m4a");
        try {
            {
                SystemEncoder encoder(settings, QUrl::fromLocalFile(encoded));
                feed(encoder);
            }
            M4ATagger::exportWithMetadata(QUrl::fromLocalFile(encoded), url,
                                          M4ATagger::metadataItems(album, track, artwork));
        } catch (...) {
            // The intermediate file is removed on failure as well, and the rethrow passes the
            // original exception on to the caller.
            QFile::remove(encoded);
            throw;
        }
        QFile::remove(encoded);
        break;
    }
    }
}

QString EncodedFileFixture::make(const QDir &folder, AudioFormat format, const AlbumInfo &album, qint64 trackNumber,
                                 const std::optional<QByteArray> &artwork, const ID3Options &id3Options, double seconds)
{
    // A number the album doesn't have still produces a file: track 9 of the sample album becomes
    // "Track 9" without an artist of its own.
    const TrackInfo track =
        album.track(trackNumber).value_or(TrackInfo{trackNumber, QStringLiteral("Track %1").arg(trackNumber), {}});
    const QString path = folder.filePath(trackFileName(track, album, extensionFor(format)));
    write(path, settingsFor(format), album, track, artwork, id3Options, seconds);
    return path;
}

void EncodedFileFixture::addFormatRows()
{
    // Columns must exist before the first row, and each row streams its values in column order.
    QTest::addColumn<AudioFormat>("format");
    QTest::addColumn<ID3v2Version>("id3Version");
    QTest::newRow("MP3, ID3v2.3") << AudioFormat::mp3 << ID3v2Version::v2_3;
    QTest::newRow("MP3, ID3v2.4") << AudioFormat::mp3 << ID3v2Version::v2_4;
    // `write` reads the ID3 options only for MP3, so from here on the version merely fills its
    // column.
    QTest::newRow("AAC") << AudioFormat::aac << ID3v2Version::v2_3;
    QTest::newRow("Apple Lossless") << AudioFormat::alac << ID3v2Version::v2_3;
    QTest::newRow("FLAC") << AudioFormat::flac << ID3v2Version::v2_3;
}

} // namespace ripwell::testsupport
