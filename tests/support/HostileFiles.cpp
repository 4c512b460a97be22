#include "support/HostileFiles.h"

#include "support/ByteFields.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

namespace ripwell::testsupport {

QByteArray deeplyNestedMP4(int levels)
{
    QByteArray bytes = be32(20) + "ftypM4A " + be32(0) + "M4A ";
    bytes.reserve(bytes.size() + qsizetype(levels) * 8 + 16);
    bytes += be32(quint32(8 * (levels + 1))) + "moov";
    for (int level = 0; level < levels; ++level)
        bytes += be32(quint32(8 * (levels - level))) + "trak";
    return bytes + be32(8) + "mdat";
}

namespace {

// CRC-32 as PNG chunks carry it (ISO 3309, reflected, initial and final value all ones).
quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

QByteArray pngChunk(const char *type, const QByteArray &data)
{
    const QByteArray typed = QByteArray(type) + data;
    return be32(quint32(data.size())) + typed + be32(crc32(typed));
}

} // namespace

QByteArray jpegClaimingSize(quint16 width, quint16 height)
{
    QImage small(16, 16, QImage::Format_RGB32);
    small.fill(Qt::darkCyan);
    QByteArray jpeg;
    QBuffer out(&jpeg);
    out.open(QIODevice::WriteOnly);
    QImageWriter(&out, "jpeg").write(small);

    // Walk the markers after SOI to the frame header (baseline or progressive) and put the
    // claimed size there: length (2), precision (1), height (2), width (2).
    for (qsizetype at = 2; at + 9 <= jpeg.size();) {
        const quint8 marker = quint8(jpeg.at(at + 1));
        if (marker == 0xC0 || marker == 0xC2) {
            jpeg.replace(at + 5, 2, be16(height));
            jpeg.replace(at + 7, 2, be16(width));
            return jpeg;
        }
        at += 2 + ((qsizetype(quint8(jpeg.at(at + 2))) << 8) | quint8(jpeg.at(at + 3)));
    }
    qFatal("jpegClaimingSize: no frame header in the encoded picture");
    return {};
}

QByteArray pngClaimingSize(quint32 width, quint32 height)
{
    // Bit depth 1, colour type 0 (grey), deflate, adaptive filtering, no interlace.
    const QByteArray header = be32(width) + be32(height) + QByteArray("\x01\x00\x00\x00\x00", 5);
    // qCompress puts a 4-byte length before the zlib stream PNG wants.
    return QByteArray("\x89PNG\r\n\x1A\n", 8) + pngChunk("IHDR", header)
        + pngChunk("IDAT", qCompress(QByteArray(), 9).mid(4)) + pngChunk("IEND", QByteArray());
}

QString hostileFixturePath(const QString &name)
{
    return QStringLiteral(RIPWELL_TEST_FIXTURES_DIR "/hostile/") + name;
}

} // namespace ripwell::testsupport
