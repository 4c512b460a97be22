/*
 * Converts between ID3v2 field bytes and values: syncsafe and syncsafeValue are inverses for
 * numbers of up to 28 bits, and decodeText picks a codec from the encoding byte, then decodes
 * strictly.
 */
#include "engine/ID3Fields.h"

#include <QStringDecoder>

namespace ripwell::ID3Fields {

QByteArray syncsafe(quint32 value)
{
    QByteArray bytes(4, '\0');
    // Seven bits go into a byte, so 257 becomes 00 00 02 01; bits above the lowest 28 are dropped.
    bytes[0] = char((value >> 21) & 0x7F);
    bytes[1] = char((value >> 14) & 0x7F);
    bytes[2] = char((value >> 7) & 0x7F);
    bytes[3] = char(value & 0x7F);
    return bytes;
}

quint32 syncsafeValue(const QByteArray &bytes, qsizetype at)
{
    return (quint32(quint8(bytes[at]) & 0x7f) << 21) | (quint32(quint8(bytes[at + 1]) & 0x7f) << 14)
        | (quint32(quint8(bytes[at + 2]) & 0x7f) << 7) | quint32(quint8(bytes[at + 3]) & 0x7f);
}

std::optional<QString> decodeText(quint8 encoding, QByteArray bytes)
{
    QStringConverter::Encoding codec = QStringConverter::Utf8;
    switch (TextEncoding(encoding)) {
    case TextEncoding::latin1:
        return QString::fromLatin1(bytes);
    case TextEncoding::utf16:
        // The byte-order mark decides; without one the text is read big-endian.
        if (bytes.startsWith("\xff\xfe")) {
            codec = QStringConverter::Utf16LE;
            bytes.remove(0, 2);
        } else {
            codec = QStringConverter::Utf16BE;
            if (bytes.startsWith("\xfe\xff"))
                bytes.remove(0, 2);
        }
        break;
    case TextEncoding::utf16BigEndian:
        codec = QStringConverter::Utf16BE;
        break;
    default:
        codec = QStringConverter::Utf8;
    }
    // A UTF-16 unit takes two bytes, so an odd count means the text is cut off.
    if (codec != QStringConverter::Utf8 && bytes.size() % 2 != 0)
        return std::nullopt;
    // Stateless makes an incomplete sequence at the end an error instead of holding it back for a
    // later call.
    QStringDecoder decoder(codec, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace ripwell::ID3Fields
