/*
 * Builds header fields with shifts and not by copying memory, so the bytes come out the same
 * whatever the machine's own byte order.
 */
#include "support/ByteFields.h"

namespace ripwell::testsupport {

QByteArray be16(quint16 value)
{
    const char raw[2] = {char(value >> 8), char(value)};
    return QByteArray(raw, 2);
}

QByteArray be32(quint32 value)
{
    const char raw[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    return QByteArray(raw, 4);
}

QByteArray le32(quint32 value)
{
    const char raw[4] = {char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
    return QByteArray(raw, 4);
}

QByteArray syncsafe32(quint32 value)
{
    // Each byte holds 7 bits: 200 is 1 * 128 + 72 and gives 00 00 01 48. Bits above the 28th are
    // dropped.
    const char raw[4] = {char((value >> 21) & 0x7f), char((value >> 14) & 0x7f), char((value >> 7) & 0x7f),
                         char(value & 0x7f)};
    return QByteArray(raw, 4);
}

quint32 readBE32(const QByteArray &bytes, qint64 at)
{
    // Without the cast to quint8, a byte from 0x80 up could be negative and spill into the higher
    // bits.
    return (quint32(quint8(bytes[at])) << 24) | (quint32(quint8(bytes[at + 1])) << 16)
        | (quint32(quint8(bytes[at + 2])) << 8) | quint32(quint8(bytes[at + 3]));
}

} // namespace ripwell::testsupport
