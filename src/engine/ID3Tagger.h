#pragma once

#include "engine/AlbumInfo.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace ripwell {

enum class ID3v2Version { v2_3, v2_4 };

QString toString(ID3v2Version value);
std::optional<ID3v2Version> id3v2VersionFromString(const QString &raw);
template <typename E>
const QList<E> &allCases();
template <>
const QList<ID3v2Version> &allCases<ID3v2Version>();

// The MP3 tag choices the user makes; the default is ID3v2.3 with an ID3v1 tag.
struct ID3Options {
    ID3v2Version version = ID3v2Version::v2_3;
    bool writesID3v1 = true;

    bool operator==(const ID3Options &) const = default;

    // Stored as {"version": "v2_3", "writesID3v1": true}; both keys are required.
    QJsonObject toJson() const;
    static std::optional<ID3Options> fromJson(const QJsonObject &object);
};

// Builds the ID3 tags of an MP3 file as bytes; the MP3 encoder writes them around the audio.
namespace ID3Tagger {

// A complete ID3v2 tag (header and frames) for one track.
QByteArray makeV2Tag(const AlbumInfo &album, const TrackInfo &track, const std::optional<QByteArray> &artwork,
                     ID3v2Version version);
// The 128 bytes of an ID3v1.1 tag.
QByteArray makeV1Tag(const AlbumInfo &album, const TrackInfo &track);
// The index of a genre in the ID3v1 table (0…191), or 255 when it isn't there.
int genreIndex(const QString &genre);
// The ID3v1 genre table with the Winamp extensions: 192 names.
const QList<QString> &genreTable();

// Building blocks.
QByteArray textPayload(const QString &text, ID3v2Version version);
QByteArray frame(const QByteArray &id, const QByteArray &payload, ID3v2Version version);
QByteArray latin1Field(const QString &text, int width);

} // namespace ID3Tagger

} // namespace ripwell
