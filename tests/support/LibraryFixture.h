#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QStringList>

#include <optional>

namespace ripwell::testsupport {

// Small library folders for the library's tests: files the listing takes for audio (an ID3v2.3
// tag followed by a few silent MPEG frames), covers, own-encoder marks. TagLib reads them back.
struct LibraryFixture {
    // One MP3 with title, artist and album tags, and the encoder item ("TSSE") when given.
    static void writeMp3(const QString &path, const QString &title, const QString &artist, const QString &album,
                         const QString &encoder = {});

    // A JPEG of one colour.
    static QByteArray coverJpeg(const QColor &color, int size = 64);

    // An album folder `relative` below `root` with `tracks` files "01 Track 1.mp3" …, tagged with
    // the album title; a "cover.jpg" of that colour when given. Returns the folder's path.
    static QString makeAlbum(const QString &root, const QString &relative, int tracks, const QString &albumTitle,
                             const QString &encoder = {}, std::optional<QColor> cover = {});

    // The track files of an album folder made by makeAlbum, by name.
    static QStringList trackNames(int tracks);
};

} // namespace ripwell::testsupport
