#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace ripwell {

// The field formats of ID3v2 tags, written by the MP3 tagger and read back by the library, kept
// in one place so both sides agree on them.
namespace ID3Fields {

// The byte in front of a text that says how the text is encoded.
enum class TextEncoding : quint8 {
    latin1 = 0,
    utf16 = 1,          // with a byte-order mark
    utf16BigEndian = 2, // without one
    utf8 = 3,
};

// Four 7-bit bytes, most significant first: the size of a tag, and of a frame in ID3v2.4.
QByteArray syncsafe(quint32 value);
// The value of the four syncsafe bytes at `at`; the caller checks that they are there. The top
// bit of each byte is ignored.
quint32 syncsafeValue(const QByteArray &bytes, qsizetype at);

// A text in the encoding its encoding byte names (an unknown byte reads as UTF-8). UTF-16 without
// a byte-order mark is read big-endian. Nothing when the bytes are not valid in that encoding.
std::optional<QString> decodeText(quint8 encoding, QByteArray bytes);

} // namespace ID3Fields

} // namespace ripwell
