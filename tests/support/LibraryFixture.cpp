/*
 * Builds small MP3 albums in memory and writes them to disk. makeAlbum makes the folder, takes the
 * file names from trackNames and has writeMp3 fill each one with a tag header, text frames and
 * silent audio. A file that can't be opened is skipped without a report, so a caller learns of it
 * only by looking in the folder.
 */
#include "support/LibraryFixture.h"

#include "support/ByteFields.h"
#include "support/SolidImage.h"

#include <QDir>
#include <QFile>

namespace ripwell::testsupport {

namespace {

// An ID3v2.3 text frame in UTF-16 with a byte-order mark.
QByteArray textFrame(const char *id, const QString &text)
{
    // The leading 1 is the frame's encoding byte. FF FE announces the low byte first, the order
    // the loop keeps: U+0141 becomes 41 01.
    QByteArray data(1, '\x01');
    data.append("\xff\xfe", 2);
    for (QChar c : text) {
        data.append(char(c.unicode() & 0xff));
        data.append(char(c.unicode() >> 8));
    }
    // The size counts `data` alone, not the ten header bytes: "Hi" gives 1 + 2 + 4 = 7.
    return QByteArray(id, 4) + testsupport::be32(quint32(data.size())) + QByteArray(2, '\0') + data;
}

} // namespace

void LibraryFixture::writeMp3(const QString &path, const QString &title, const QString &artist, const QString &album,
                              const QString &encoder)
{
    QByteArray frames = textFrame("TIT2", title) + textFrame("TPE1", artist) + textFrame("TALB", album);
    if (!encoder.isEmpty())
        frames += textFrame("TSSE", encoder);
    // The explicit length 6 keeps the two zero bytes, which would otherwise end the string early.
    QByteArray file = QByteArray("ID3\x03\x00\x00", 6) + testsupport::syncsafe32(quint32(frames.size())) + frames;
    // MPEG-1 layer III, 128 kbit/s, 44.1 kHz: 417-byte frames of silence.
    for (int i = 0; i < 20; ++i) {
        // 144 × 128000 / 44100 = 417.96, cut to 417 because the header below leaves the padding
        // bit clear.
        QByteArray frame(417, '\0');
        frame[0] = char(0xff);
        frame[1] = char(0xfb);
        frame[2] = char(0x90);
        frame[3] = char(0x00);
        file += frame;
    }
    QFile out(path);
    if (out.open(QIODevice::WriteOnly))
        out.write(file);
}

QByteArray LibraryFixture::coverJpeg(const QColor &color, int size)
{
    return testsupport::solidImage(size, size, "JPEG", color, 90);
}

QStringList LibraryFixture::trackNames(int tracks)
{
    QStringList names;
    // Numbers start at 1, and the zero padding keeps name order equal to track order up to 99
    // tracks.
    for (int i = 1; i <= tracks; ++i)
        names << QStringLiteral("%1 Track %2.mp3").arg(i, 2, 10, QLatin1Char('0')).arg(i);
    return names;
}

QString LibraryFixture::makeAlbum(const QString &root, const QString &relative, int tracks, const QString &albumTitle,
                                  const QString &encoder, std::optional<QColor> cover)
{
    // An empty `relative` makes `root` itself the album folder, without a trailing slash.
    const QString folder = relative.isEmpty() ? root : root + QLatin1Char('/') + relative;
    QDir().mkpath(folder);
    const QStringList names = trackNames(tracks);
    for (int i = 0; i < names.size(); ++i)
        writeMp3(folder + QLatin1Char('/') + names.at(i), QStringLiteral("Track %1").arg(i + 1),
                 QStringLiteral("Artist"), albumTitle, encoder);
    if (cover) {
        QFile out(folder + QStringLiteral("/cover.jpg"));
        if (out.open(QIODevice::WriteOnly))
            out.write(coverJpeg(*cover));
    }
    return folder;
}

} // namespace ripwell::testsupport
